/*
 * Shows the working photo and turns mouse and key input into edits of the document's head2 marks:
 * placing, picking, dragging, inserting and deleting feature points and feature-line points.
 * OnDraw does the full repaint. The Draw* overloads that take no DC open a client DC for quick
 * repaints between full ones. During an item drag the selection is drawn with an XOR pen, so
 * drawing it twice erases it. The mouse handlers branch on Tool() and ToolMode(), and SelectItem
 * fills both selection and the candidate list used by picking and hovering. After a placement, or
 * once a line is finished, the view calls BackToSelect, sets currentRow to 0 and lets the curve
 * and point pages move on to their next feature.
 */
#include "views/vieworig2d.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/facedoc.h"
#include "fitting/kernel2d.h"
#include "model/elements.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "picture/winbmp.h"
#include "seams/app.h"
#include "seams/dialogs.h"
#include "views/mark_edit.h"
#include "views/surface_marks.h"
#include "views/viewedit3d.h"

IMPLEMENT_DYNCREATE_DOC(CViewOrig2D, CFaceView, CFaceDoc)

BEGIN_MESSAGE_MAP(CViewOrig2D, CFaceView)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_SIZE()
END_MESSAGE_MAP()

using views::kPickRadius;
using views::SelectedAs;

// ClearAllViewSettings is virtual, but in this constructor body it runs this class's version,
// which also resets the base settings.
CViewOrig2D::CViewOrig2D(CFaceDoc* doc, int paneId) : CFaceView(doc, paneId) {
    viewName = "ViewOrig2D";
    ClearAllViewSettings();
}

// Empties the three rubber chains before the base class clears its own settings.
void CViewOrig2D::ClearAllViewSettings() {
    backPoints.remove_all();
    facePoints.remove_all();
    frame.remove_all();
    spareFlags[0] = spareFlags[1] = false;
    CFaceView::ClearAllViewSettings();
}

// Returns null when the document has no marks; callers must check before walking the lines.
fnd::commonchain_of_named_instance<featureline2>* CViewOrig2D::Lines2D() const {
    head2* m = Marks();
    return m ? &m->photoLines : nullptr;
}

// Bounds are half-open in picture pixels: on a bitmap 640 wide, x = 639.5 is inside and x = 640 is
// outside. An empty stage or a missing bitmap makes every point outside.
bool CViewOrig2D::InsideBitmap(const vector2<double>& p) const {
    const CWinBmp* bmp = WorkingBitmap();
    return Stage() > svc::kStageEmpty && bmp && p.x >= 0 && p.y >= 0 && p.x < bmp->GetWidth() && p.y < bmp->GetHeight();
}

void CViewOrig2D::PreviousTool() { views::PreviousTool(Frame()); }

// ---------------------------------------------------------------- drawing

void CViewOrig2D::OnDraw(CDC* dc) {
    // The picture repaint covers any rubber drawn earlier, so the shown flags are cleared right
    // after it and the rubber is drawn again from its stored points.
    DrawPicture(dc);
    rubberSplineShown = rubberRectShown = false;
    if (featureDisplay) {
        // Spec points and main feature points are left out in the perspective stage, but lines are
        // still drawn.
        if (Stage() != svc::kStagePerspective) {
            DrawSpecPoints(dc);
            DrawFeaturePoints(*dc, false);
        }
        DrawFeatureLines(*dc);
    }
    // Main feature points are drawn here even when the feature display is off, as long as placing
    // is under way.
    if (featurePlacing) DrawFeaturePoints(*dc, true);
    DrawSelectedItems(*dc, true);
    DrawRubberTrace(nullptr);
    DrawRubberFrame(nullptr);
    DrawRubberBackAndFacePoints();
    CFaceView::OnDraw(dc);
}

void CViewOrig2D::FitInView() { PhotoFitInView(); }

bool CViewOrig2D::Hidden(const char* name, bool mainPoints) const {
    // Rows of other feature groups are passed over: their codes never name
    // a point of this photo.
    const int group = FeatureGroup();
    CString code;
    int kind = 0;
    // The walk stops at the first row whose code equals name. With mainPoints it also stops at the
    // first shown row of kind 0 that comes before such a row, and that row hides the point.
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, nullptr, &kind); ++row) {
        const bool shown = GoodInfoCode(group, code) != 0;
        // For the matching row, the point is hidden when its group is not shown. It is also hidden
        // when the row has kind 0 and main points are drawn, or kind above 1 and they are not.
        if (code.View() == std::string_view(name)) return !shown || (mainPoints && kind == 0) || (!mainPoints && kind > 1);
        if (shown && mainPoints && kind == 0) return true;
    }
    // A name found in no row is hidden unless the group accepts it as a code.
    return !GoodInfoCode(group, CString(name));
}

void CViewOrig2D::DrawFeaturePoints(bool mainPoints) {
    // Before the window exists there is no DC to draw on, so nothing happens.
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeaturePoints(dc, mainPoints);
}

void CViewOrig2D::DrawFeaturePoints(CDC& dc, bool mainPoints) {
    head2* m = Marks();
    if (!m) return;
    views::Pens d(dc, RGB(0, 0, 0), 1, RGB(0, 255, 0));
    for (int k = m->photoPoints.first(); k != -1; k = m->photoPoints.nextOf(k)) {
        // Points already selected are left to DrawSelectedItems, so they are not drawn twice in
        // the plain style.
        if (SelectedAs(selection, k, 32) || Hidden(m->photoPoints[k].name(), mainPoints)) continue;
        views::Circle(dc, map.toClient(m->photoPoints[k].position), 5);
    }
}

void CViewOrig2D::DrawFeatureLines() {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeatureLines(dc);
}

void CViewOrig2D::DrawFeatureLines(CDC& dc) {
    head2* m = Marks();
    if (!m) return;
    const views::PictureToClient toClient = [this](const vector2<double>& p) { return map.toClient(p); };
    // Group and selection go to DrawLines2D, which decides for itself which lines are shown and
    // how selected ones look.
    views::DrawLines2D(dc, m->photoLines, FeatureGroup(), selection, toClient);
}

void CViewOrig2D::DrawSelectedItems(bool highlight) {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawSelectedItems(dc, highlight);
}

void CViewOrig2D::DrawSelectedItems(CDC& dc, bool highlight) {
    head2* m = Marks();
    if (!m || selection.empty()) return;
    // During a drag the XOR pen lets a second call erase the first. The previous raster operation
    // is restored afterwards, so later drawing on the same DC is unaffected.
    const int rop = dc.SetROP2(xorDrag ? R2_XORPEN : R2_COPYPEN);
    // A copy: rebuilding the rubber below must not disturb the walk.
    const std::vector<IndexSelector> items = selection;
    for (const IndexSelector& item : items) views::DrawSelected2D(*this, dc, m->photoPoints, item, highlight);
    dc.SetROP2(rop);
}

void CViewOrig2D::DrawSpecPoints(CDC* dc) {
    CFaceDoc* doc = GetDocument();
    // The kernel may be absent before fitting; in that case no points are drawn.
    if (!doc || !doc->kernel2D || !dc) return;
    const fnd::chain<vector2<double>>& points = doc->kernel2D->points;
    if (points.first() == -1) return;
    views::Pens d(*dc, RGB(0, 0, 0), 1, RGB(255, 0, 0));
    for (int k = points.first(); k != -1; k = points.nextOf(k)) views::Circle(*dc, map.toClient(points[k]), 5);
}

void CViewOrig2D::DrawRubberTrace(CPoint* cursor) {
    // With an empty trace there is still a segment to draw when a cursor is given.
    if (!m_hWnd || (trace.first() == -1 && !cursor)) return;
    CClientDC dc(this);
    views::DrawTrace(dc, trace, [this](const vector2<double>& p) { return map.toClient(p); }, cursor);
}

void CViewOrig2D::DrawRubberFrame(CPoint* cursor) {
    if (!m_hWnd || frame.first() == -1) return;
    CClientDC dc(this);
    views::Pens d(dc, RGB(0, 0, 0), 1, RGB(255, 255, 255));
    // R2_NOT inverts the pixels, so drawing the same frame again erases it.
    dc.SetROP2(R2_NOT);
    std::vector<vector2<double>> at;
    for (int k = frame.first(); k != -1; k = frame.nextOf(k))
        at.push_back(map.toClient(vector2<double>(std::fabs(frame[k].x), std::fabs(frame[k].y))));
    for (size_t i = 1; i < at.size(); ++i) {
        dc.MoveTo(views::Pixel(at[i - 1]));
        dc.LineTo(views::Pixel(at[i]));
    }
    // The frame is known to hold at least one point at this step, so at.back() is valid; the
    // closing segment runs to the cursor.
    if (cursor) {
        dc.MoveTo(views::Pixel(at.back()));
        dc.LineTo(*cursor);
    }
}

void CViewOrig2D::DrawRubberBackAndFacePoints() {
    if (!m_hWnd || (backPoints.first() == -1 && facePoints.first() == -1)) return;
    CClientDC dc(this);
    {
        // The scope ends this Pens before the second one is made, so the two sets of points get
        // their own colors.
        views::Pens d(dc, RGB(0, 0, 0), 1, RGB(255, 255, 255));
        for (int k = backPoints.first(); k != -1; k = backPoints.nextOf(k))
            views::Circle(dc, map.toClient(backPoints[k]), 3);
    }
    views::Pens d(dc, RGB(255, 255, 255), 1, RGB(0, 0, 0));
    for (int k = facePoints.first(); k != -1; k = facePoints.nextOf(k))
        views::Circle(dc, map.toClient(facePoints[k]), 3);
}

// ---------------------------------------------------------------- picking

CViewOrig2D::Nearest CViewOrig2D::NearestMark(const vector2<double>& p, bool points, bool onlyShown,
                                               int skip) const {
    head2* m = Marks();
    if (!m) return Nearest();
    // Distances are in window pixels: picture offsets are scaled by the zoom, so at zoom 2 an
    // offset of (3, 4) counts as 10.
    return views::NearestMark(points ? &m->photoPoints : nullptr, m->photoLines, onlyShown, FeatureGroup(), skip,
                              [&](const vector2<double>& q) {
                                  return std::hypot(map.zoom * (q.x - p.x), map.zoom * (q.y - p.y));
                              });
}

BOOL CViewOrig2D::SelectItem(CPoint& point, UINT mask, bool add) {
    if (!featureDisplay && !featurePlacing) return FALSE;
    head2* m = Marks();
    if (!m) return FALSE;
    // The candidate list is rebuilt on every pick. candidateCursor will index the candidate that
    // is also the best hit.
    candidates.clear();
    candidateCursor = 0;
    if (!add) selection.clear();
    const vector2<double> c = map.toPicture(point.x, point.y);
    auto distance = [&](const vector2<double>& q) {
        return std::hypot(map.zoom * (q.x - c.x), map.zoom * (q.y - c.y));
    };
    // Ties use <=, so the later item wins. With both kinds in the mask, a feature point at the
    // same distance as a line point wins.
    double best = 1e10;
    IndexSelector bestItem;
    if (mask & 16) {
        const int group = FeatureGroup();
        for (int l = m->photoLines.first(); l != -1; l = m->photoLines.nextOf(l)) {
            const featureline2& line = m->photoLines[l];
            if (!GoodInfoCode(group, CString(line.name())) || SelectedAs(selection, l, 16)) continue;
            for (int q = line.first(); q != -1; q = line.nextOf(q)) {
                const double d = distance(line[q].position);
                // Each line adds at most one candidate: the first of its points that falls within
                // the pick radius.
                if (d < kPickRadius && (candidates.empty() || candidates.back().index != l))
                    candidates.push_back({l, q, 16});
                if (d <= best) {
                    best = d;
                    bestItem = {l, q, 16};
                    if (d < kPickRadius) {
                        // The back entry belongs to this line, since one of its points within the
                        // radius has already pushed it. It now holds the line's best point.
                        candidates.back() = bestItem;
                        candidateCursor = int(candidates.size()) - 1;
                    }
                }
            }
        }
    }
    if (mask & 32) {
        for (int k = m->photoPoints.first(); k != -1; k = m->photoPoints.nextOf(k)) {
            // Points already in the selection are skipped, so with add the same point is not
            // selected twice.
            if (SelectedAs(selection, k, 32)) continue;
            const double d = distance(m->photoPoints[k].position);
            if (d < kPickRadius) candidates.push_back({k, -1, 32});
            if (d <= best) {
                best = d;
                bestItem = {k, -1, 32};
                if (d < kPickRadius) candidateCursor = int(candidates.size()) - 1;
            }
        }
    }
    // A best distance exactly equal to kPickRadius still selects, although it adds no candidate.
    if (best > kPickRadius) return FALSE;
    selection.push_back(bestItem);
    return TRUE;
}

bool CViewOrig2D::appendPoint(const vector2<double>& pos, Index<featureline2> l, bool corner, bool snap) {
    head2* m = Marks();
    // An index of -1 means there is no line under way, so nothing is added.
    if (!m || l == -1) return false;
    featureline2& line = m->photoLines[l];
    const Index<linepoint2> q = views::AddLinePoint(line, corner);
    // The new point itself is skipped as a snap target, so it cannot snap onto its own place.
    line[q].position = snap ? views::SnappedTo(NearestMark(pos, true, true, q), pos) : pos;
    return true;
}

void CViewOrig2D::SetNewRubberForSpline(bool snap, CPoint* cursor) {
    head2* m = Marks();
    // The rubber is made only for exactly one selected line with a valid index and at least one
    // point.
    if (!m || selection.size() != 1 || selection[0].kind != 16 || selection[0].index < 0) return;
    const featureline2& line = m->photoLines[selection[0].index];
    if (line.first() == -1) return;
    // The old rubber is removed first so its stored points do not mix with the new curve.
    DeleteRubberForSpline();
    vector2<double> extra;
    if (cursor) {
        extra = map.toPicture(cursor->x, cursor->y);
        // Snapping for the rubber looks at all lines, not only those shown, unlike appendPoint.
        if (snap) extra = views::SnappedTo(NearestMark(extra, true, false), extra);
    }
    const views::PictureToClient toClient = [this](const vector2<double>& p) { return map.toClient(p); };
    rubberPoints = views::ShapeOfLine(line, toClient, cursor ? &extra : nullptr).curve;
    // One flag per rubber point, all set.
    rubberFlags.assign(rubberPoints.size(), true);
}

// ---------------------------------------------------------------- editing

void CViewOrig2D::CurvePageNext(bool clearFlashing) {
    if (svc::CurvePage* c = CurvePage()) {
        if (clearFlashing) c->ClearFlashing();
        c->Redraw();
        c->GetNextFeatureIfNeed();
    }
}

void CViewOrig2D::PlacePoint(CPoint, const vector2<double>& p, bool snap) {
    // A negative row means nothing is chosen on the page: the view beeps and keeps its tool.
    if (currentRow < 0) {
        Beep();
        return;
    }
    head2* m = Marks();
    CString code;
    double weight = 0;
    const bool row = GetFeaturePointInfo(currentRow, &code, nullptr, &weight) != 0;
    // The point is placed only when the row exists, marks exist and the code belongs to the shown
    // group.
    if (row && m && GoodInfoCode(FeatureGroup(), code)) {
        GetDocument()->CheckPoint(32);
        // add_ifnew reuses a point that already has this name, so placing again moves the existing
        // point.
        const Index<featurepoint2> fp = m->photoPoints.add_ifnew(code.GetString());
        DrawSelectedItems(false);
        DeleteRubberForSpline();
        selection.assign(1, IndexSelector{fp, -1, 32});
        // Here snapping looks only at line points, since the points flag is false.
        m->photoPoints[fp].position = snap ? views::SnappedTo(NearestMark(p, false, true), p) : p;
        m->photoPoints[fp].weight = weight;
        DrawFeaturePoints(false);
        DrawSelectedItems(true);
    }
    // These steps run even when nothing was placed. The 3D view then gets an empty name when the
    // row was missing.
    BackToSelect();
    const CString shown = row ? code : CString();
    if (CViewEdit3D* v = View3D()) v->DrawActiveFeaturePoint(&shown, false);
    currentRow = 0;
    CurvePageNext(false);
    if (svc::PointPage* page = PointPage()) {
        page->UpdateControls();
        page->GetNextFeatureIfNeed();
    }
}

void CViewOrig2D::OnLButtonDown(UINT flags, CPoint point) {
    // The click that activated the view only activates it.
    if (activatingClick) return;
    head2* m = Marks();
    const bool ctrl = (flags & MK_CONTROL) != 0, shift = (flags & MK_SHIFT) != 0;
    const int tool = Tool();
    if (tool == svc::kToolPlace) {
        const vector2<double> p = map.toPicture(point.x, point.y);
        // Clicks outside the picture beep and change nothing.
        if (!InsideBitmap(p)) {
            Beep();
            return;
        }
        if (!m) return;
        switch (ToolMode()) {
            case svc::kModeLine: {
                const Index<featureline2> l = views::LineUnderWayOrNew(*this, m->photoLines);
                // Ctrl makes a corner point and Shift snaps it, following appendPoint's
                // parameters.
                appendPoint(p, l, ctrl, shift);
                views::CloseWhereEndsMeet(m->photoLines[l]);
                views::RedrawRubberSpline(*this, shift, nullptr);
                break;
            }
            case svc::kModePhotoPoint:
                PlacePoint(point, p, shift);
                break;
            case svc::kModeNamePhotoLine:
                if (views::NameLineAt(*this, point)) CurvePageNext(false);
                break;
            default:
                break;
        }
        return;
    }
    if (tool == svc::kToolSelect) {
        if (!m) return;
        if (ctrl) {
            // Ctrl-click deletes an inner point of a line.
            DrawSelectedItems(false);
            SelectItem(point, 16, false);
            DrawSelectedItems(true);
            // Only line points can be deleted here: the pick was limited to lines, and a pick that
            // hit a line but not a particular point is ignored.
            if (!selection.empty() && selection[0].kind == 16 && selection[0].second != -1) {
                featureline2& line = m->photoLines[selection[0].index];
                const Index<linepoint2> q = selection[0].second;
                // End points stay, because removing one would change where the line starts or
                // ends; clicking one beeps.
                if (q != line.first() && q != line.last()) {
                    line.remove(q);
                    // The removed index is no longer valid, so the selection keeps the line but
                    // drops the point.
                    selection[0].second = -1;
                    RedrawWindow();
                } else {
                    Beep();
                }
            }
        } else if (shift) {
            // Shift-click inserts a point where it lengthens the line least.
            if (selection.size() == 1 && selection[0].kind == 16) {
                featureline2& line = m->photoLines[selection[0].index];
                const vector2<double> c = map.toPicture(point.x, point.y);
                const Index<linepoint2> after = views::InsertionPlace(
                    line, [&](const vector2<double>& q) { return std::hypot(c.x - q.x, c.y - q.y); });
                const Index<linepoint2> n = line.insert_after_whichindex(-2, after);
                // Kind 1 is the kind appendPoint gives a non-corner point.
                line[n].kind = 1;
                line[n].position = c;
                // Selecting the new point lets a following drag move it.
                selection[0].second = n;
                BackToSelect();
                RedrawWindow();
            }
        } else {
            // From the perspective stage on, only lines are picked; before it, only feature
            // points.
            const int kind = Stage() >= svc::kStagePerspective ? 16 : 32;
            DrawSelectedItems(false);
            SelectItem(point, kind, false);
            DrawSelectedItems(true);
            // A drag starts only when the pick hit the expected kind; dragPoint is where movement
            // is measured from.
            if (!selection.empty() && selection[0].kind == kind) {
                dragPoint = point;
                itemDrag = true;
                xorDrag = true;
            }
        }
        return;
    }
    views::PressTool(*this, tool, point);
}

void CViewOrig2D::EndLine(UINT flags, CPoint point) {
    views::HideRubberSpline(*this);
    head2* m = Marks();
    if (m && !selection.empty() && selection.back().featureLine2() != -1) {
        const Index<featureline2> l = selection.back().index;
        featureline2& line = m->photoLines[l];
        // With Shift, a final point is added at the release only when it lies within the pick
        // radius of a mark, and it is snapped there.
        if (line.first() != -1 && (flags & MK_SHIFT)) {
            const vector2<double> p = map.toPicture(point.x, point.y);
            if (views::WithinPick(NearestMark(p, true, false))) appendPoint(p, l, (flags & MK_CONTROL) != 0, true);
        }
        if (line.first() != -1) {
            // Equal first and last positions mark the line as closed.
            if (line[line.first()].position == line[line.last()].position) line.closing = line.closedSpline = 1;
            line[line.last()].kind = 2;
            selection.back().second = line.last();
            // A line with a single point is removed rather than kept.
            if (line.count() == 1) DeleteSelectedItems();
        }
    }
    // lineFinished is tested before it is set below. The first right click on a line that did not
    // get a name keeps the place tool, and the next one returns to select.
    if (lineFinished || selection.empty()) {
        BackToSelect();
        currentRow = 0;
        CurvePageNext(true);
    } else if (selection.back().kind == 16 && views::NameSelectedLine(*this)) {
        DrawSelectedItems(true);
        BackToSelect();
        currentRow = 0;
        CurvePageNext(true);
    }
    lineFinished = true;
    DrawFeatureLines();
    DrawSelectedItems(true);
}

void CViewOrig2D::OnRButtonDown(UINT flags, CPoint point) {
    activatingClick = false;
    if (Tool() != svc::kToolPlace) {
        // A right drag pans.
        pressPoint = point;
        pressed = true;
        return;
    }
    switch (ToolMode()) {
        case svc::kModeLine:
            EndLine(flags, point);
            break;
        case svc::kModePhotoPoint: {
            BackToSelect();
            currentRow = 0;
            // An empty name tells the 3D view that no feature point is active any more.
            const CString none;
            if (CViewEdit3D* v = View3D()) v->DrawActiveFeaturePoint(&none, false);
            CurvePageNext(false);
            if (svc::PointPage* page = PointPage()) {
                page->UpdateControls();
                page->GetNextFeatureIfNeed();
            }
            break;
        }
        case svc::kModeNamePhotoLine:
            BackToSelect();
            currentRow = 0;
            CurvePageNext(false);
            break;
        default:
            break;
    }
}

// Releasing either button ends any pan or wheel-free zoom drag started with it.
void CViewOrig2D::OnRButtonUp(UINT, CPoint) { pressed = false; }
void CViewOrig2D::OnMButtonUp(UINT, CPoint) { pressed = false; }

void CViewOrig2D::MoveSelectedItem(CPoint point) {
    head2* m = Marks();
    // Dragging needs exactly one selected item.
    if (!m || selection.size() != 1) return;
    // Moves of 2 pixels or less on both axes are ignored. From (100,100), (102,101) does nothing
    // and (103,100) moves the item. dragPoint stays put until a move counts, so small moves add
    // up.
    if (std::abs(point.x - dragPoint.x) <= 2 && std::abs(point.y - dragPoint.y) <= 2) return;
    xorDrag = true;
    DrawSelectedItems(false);  // inverting: the item leaves its old place
    const vector2<double> p = map.toPicture(point.x, point.y);
    const IndexSelector& item = selection[0];
    if (item.kind == 32) {
        m->photoPoints[item.index].position = p;
    } else if (item.kind == 16 && item.second != -1) {
        views::MoveLinePoint(m->photoLines[item.index], item.second, p);
    }
    dragPoint = point;
    // The second XOR draw paints the item at its new place.
    DrawSelectedItems(false);
}

void CViewOrig2D::HoverPages(CPoint point) {
    head2* m = Marks();
    if (!m) return;
    svc::MainFrame* f = Frame();
    svc::PointPage* points = PointPage();
    svc::CurvePage* curves = CurvePage();
    const int stage = Stage();
    int kind = 0;
    // Points are hovered before the perspective stage. Lines are hovered only in that stage and
    // only in the active view.
    if (points && stage < svc::kStagePerspective)
        kind = 32;
    else if (curves && stage == svc::kStagePerspective && f && f->ActiveFaceView() == this)
        kind = 16;
    if (!kind) return;
    // The earlier single selection of this kind is remembered, because SelectItem below replaces
    // it.
    const bool had = selection.size() == 1 && selection[0].kind == kind;
    const IndexSelector remembered = had ? selection[0] : IndexSelector{};
    SelectItem(point, kind, false);
    const bool hit = !selection.empty();
    const IndexSelector now = hit ? selection[0] : IndexSelector{};
    const bool differ = (had ? remembered.index : -1) != (hit ? now.index : -1);
    // Nothing is redrawn when the hit is unchanged. For lines, redrawing also needs a line both
    // before and after; otherwise the selection is left as SelectItem set it.
    if (!differ || (kind == 16 && !(had && hit))) return;
    selection.clear();
    // The old item is put back only so it can be drawn unhighlighted before the new one is chosen.
    if (had) selection.push_back(remembered);
    DrawSelectedItems(false);
    if (kind == 32)
        points->StopFlash();
    else
        curves->StopFlash();
    selection.clear();
    if (!hit) return;
    selection.push_back(now);
    DrawSelectedItems(true);
    const char* name = kind == 32 ? m->photoPoints[now.index].name() : m->photoLines[now.index].name();
    // The page row follows the item under the cursor, so the page can flash the matching entry.
    currentRow = views::RowOfName(name, kind == 16, currentRow);
    if (kind == 32)
        points->StartFlash();
    else
        curves->StartFlash();
}

void CViewOrig2D::OnMouseMove(UINT flags, CPoint point) {
    const int tool = Tool();
    if (pressed && (flags & MK_RBUTTON)) {
        PhotoPan(point);
    } else if (pressed && (flags & MK_MBUTTON)) {
        // A middle drag zooms once for every 2 or more pixels of vertical movement. From y = 100,
        // y = 103 zooms by 0.8 and moves pressPoint to the cursor.
        if (std::abs(point.y - pressPoint.y) >= 2) {
            const double f = point.y > pressPoint.y ? 0.8 : 1.25;
            pressPoint = point;
            PhotoZoomStep(f);
        }
    } else {
        if (tool == svc::kToolPlace && ToolMode() == svc::kModeLine && !lineFinished) {
            // The rubber follows the cursor while a line is under way; Shift snaps its end.
            views::RedrawRubberSpline(*this, (flags & MK_SHIFT) != 0, &point);
        } else if (tool == svc::kToolSelect) {
            if (itemDrag)
                MoveSelectedItem(point);
            else
                HoverPages(point);
        } else if (tool == svc::kToolZoom && pressed) {
            // With the zoom tool every move while pressed zooms one step, with no threshold; no
            // vertical movement counts as upward (1.25).
            const double f = point.y > pressPoint.y ? 0.8 : 1.25;
            pressPoint = point;
            PhotoZoomStep(f);
        } else if (tool == svc::kToolMove && pressed && (flags & MK_LBUTTON)) {
            PhotoPan(point);
        } else if ((tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut) && pressed) {
            views::StretchRectangle(*this, point);
        }
    }
    CFaceView::OnMouseMove(flags, point);
}

void CViewOrig2D::OnLButtonUp(UINT, CPoint point) {
    // The activating click ends here without acting, and any drag state it set is cleared.
    if (activatingClick) {
        activatingClick = false;
        xorDrag = false;
        return;
    }
    const bool wasPressed = pressed;
    pressed = false;
    switch (Tool()) {
        case svc::kToolSelect:
            itemDrag = false;
            break;
        case svc::kToolRectZoomIn:
        case svc::kToolRectZoomOut:
            // Only a press that started in this view ends a rectangle.
            if (!wasPressed) break;
            if (rubberRectShown) DrawRubberRectangle(&pressPoint, &lastRubber);
            rubberRectShown = false;
            // Below 10 pixels a side the rectangle tool stays.
            if (std::abs(point.x - pressPoint.x) >= 10 && std::abs(point.y - pressPoint.y) >= 10) {
                const CSize c = ClientSize();
                if (Tool() == svc::kToolRectZoomIn)
                    map.zoomIn(pressPoint, point, c.cx, c.cy);
                else
                    map.zoomOut(pressPoint, point, c.cx, c.cy);
                RedrawWindow();
                PreviousTool();
            }
            break;
        case 2:
        case 5:
            // Tools 2 and 5 return to the previous tool as soon as the button is released.
            PreviousTool();
            break;
        default:
            break;
    }
    if (xorDrag) {
        xorDrag = false;
        // A full redraw replaces the XOR-drawn item with its normal drawing.
        RedrawWindow();
    }
}

BOOL CViewOrig2D::OnMouseWheel(UINT, short delta, CPoint) {
    PhotoWheel(delta);
    // The wheel is always reported as handled.
    return TRUE;
}

void CViewOrig2D::OnSize(UINT type, int cx, int cy) {
    // The base class resizes first, then the photo mapping is fitted to the new client size.
    CFaceView::OnSize(type, cx, cy);
    PhotoSize(cx, cy);
}

void CViewOrig2D::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    const int mode = ToolMode();
    // Enter finishes point placement, or a line that is already finished, the same way a right
    // click does.
    if (key == VK_RETURN) {
        if (mode == svc::kModePhotoPoint) {
            BackToSelect();
            currentRow = 0;
            CurvePageNext(false);
            if (svc::PointPage* page = PointPage()) {
                page->UpdateControls();
                page->GetNextFeatureIfNeed();
            }
        } else if (mode == svc::kModeLine && lineFinished) {
            BackToSelect();
            currentRow = 0;
            CurvePageNext(true);
            DrawFeatureLines();
            DrawSelectedItems(true);
        }
    } else if (key == VK_ESCAPE) {
        views::DropLineUnderWay(*this);
    } else if (key == VK_DELETE) {
        DeleteSelectedItems();
    } else if (views::TurnsTheHead(key)) {
        // Keys that turn the head are passed on to the 3D view.
        if (CViewEdit3D* v = View3D()) v->OnKeyDown(key, repeat, flags);
    }
    // The base class sees every key, whether or not it was handled above.
    CFaceView::OnKeyDown(key, repeat, flags);
}

BOOL CViewOrig2D::DeleteSelectedItems() {
    head2* m = Marks();
    // With nothing selected, nothing is deleted and FALSE is returned.
    if (!m || selection.empty()) return FALSE;
    views::RemoveSelected2D(*this, m->photoPoints);
    // Both pages stop flashing and refresh, since the item they pointed at may be gone.
    if (svc::CurvePage* c = CurvePage()) {
        c->StopFlash();
        c->Redraw();
    }
    if (svc::PointPage* p = PointPage()) {
        p->StopFlash();
        p->UpdateControls();
    }
    RedrawWindow();
    return TRUE;
}
