// Editing and drawing the posed-head marks in the head-over-photo view: the
// named points and lines of head2's overlay chains placed, drawn, named,
// dragged and deleted; the head turned and moved by hand while refining;
// the view zoomed and panned.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/facedoc.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "foundation/spline.h"
#include "model/elements.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/intervals.h"
#include "seams/app.h"
#include "seams/dialogs.h"
#include "views/lines2d.h"
#include "views/mark_edit.h"
#include "views/surface_marks.h"
#include "views/viewedit2d3d.h"
#include "views/viewedit3d.h"

using views::kPickRadius;
using views::SelectedAs;

namespace {

// Radians in one degree; the hand turns below are counted in degrees.
constexpr double kDegree = 0.017453292519943295;

}  // namespace

fnd::commonchain_of_named_instance<featureline2>* CViewEdit2D3D::Lines2D() const {
    // Null without a head2; every editing path checks this before it touches the chains.
    head2* m = Marks();
    return m ? &m->overlayLines : nullptr;
}

fnd::commonchain_of_named_instance<featurepoint2>* CViewEdit2D3D::Points2D() const {
    head2* m = Marks();
    return m ? &m->overlayPoints : nullptr;
}

vector2<double> CViewEdit2D3D::ClientToPicture(CPoint p) const {
    // Client pixel to picture coordinates, through the core's client-to-bitmap linear transform.
    return core_.core().cl2bmp_lintraf11().traf(vector2<double>(p.x, p.y));
}

void CViewEdit2D3D::PreviousTool() { views::PreviousTool(Frame()); }

// ---------------------------------------------------------------- picking

CViewEdit2D3D::Nearest CViewEdit2D3D::NearestMark(const vector2<double>& p, bool points, int skip) const {
    // Distances are measured in client pixels, so the pick distance stays the same on screen at
    // any zoom.
    auto* lines = Lines2D();
    auto* pts = Points2D();
    if (!lines || !pts) return Nearest();
    const vector2<double> c = PictureToClient(p);
    // With points false, only line points are candidates; skip leaves out one index, e.g. the
    // point that is being placed.
    return views::NearestMark(points ? pts : nullptr, *lines, true, FeatureGroup(), skip,
                              [&](const vector2<double>& q) {
                                  const vector2<double> w = PictureToClient(q);
                                  return std::hypot(w.x - c.x, w.y - c.y);
                              });
}

// mask bit 16 picks line points and bit 32 feature points. Marks closer than kPickRadius are
// gathered in candidates, and the nearest of all marks is selected only if it lies within that
// radius.
BOOL CViewEdit2D3D::SelectItem(CPoint& point, UINT mask, bool add) {
    if (!featureDisplay) return FALSE;
    auto* lines = Lines2D();
    auto* pts = Points2D();
    if (!lines || !pts) return FALSE;
    // candidates and candidateCursor are rebuilt on every call.
    candidates.clear();
    candidateCursor = 0;
    // Without add the selection is cleared even when nothing is picked, so a miss deselects.
    if (!add) selection.clear();
    auto distance = [&](const vector2<double>& q) {
        const vector2<double> w = PictureToClient(q);
        return std::hypot(w.x - point.x, w.y - point.y);
    };
    // Starts far beyond any real distance, so the first mark becomes the best.
    double best = 1e10;
    IndexSelector bestItem;
    if (mask & 16) {
        const int group = FeatureGroup();
        for (int l = lines->first(); l != -1; l = lines->nextOf(l)) {
            const featureline2& line = (*lines)[l];
            // Lines filtered out by the feature group cannot be picked, and a line already
            // selected as kind 16 is skipped as a whole.
            if (!GoodInfoCode(group, CString(line.name())) || SelectedAs(selection, l, 16)) continue;
            for (int q = line.first(); q != -1; q = line.nextOf(q)) {
                const double d = distance(line[q].position);
                if (d < kPickRadius) candidates.push_back({l, q, 16});
                // With <= an equal distance goes to the later mark, so a feature point wins over a
                // line point at the same spot.
                if (d <= best) {
                    best = d;
                    bestItem = {l, q, 16};
                }
            }
        }
    }
    if (mask & 32) {
        for (int k = pts->first(); k != -1; k = pts->nextOf(k)) {
            if (SelectedAs(selection, k, 32)) continue;
            const double d = distance((*pts)[k].position);
            if (d < kPickRadius) candidates.push_back({k, -1, 32});
            if (d <= best) {
                best = d;
                bestItem = {k, -1, 32};
            }
        }
    }
    // Nothing is within the radius: FALSE, and the selection stays as it was left above.
    if (best > kPickRadius) return FALSE;
    selection.push_back(bestItem);
    return TRUE;
}

// Returns 1 after adding a point and 0 when there is no chain or no line.
int CViewEdit2D3D::appendPoint(const vector2<double>& pos, Index<featureline2> l, bool corner, bool snap) {
    auto* lines = Lines2D();
    if (!lines || l == -1) return 0;
    featureline2& line = (*lines)[l];
    const Index<linepoint2> q = views::AddLinePoint(line, corner);
    // The new point's own index is skipped, so snapping never lands it on itself.
    line[q].position = snap ? views::SnappedTo(NearestMark(pos, true, q), pos) : pos;
    return 1;
}

void CViewEdit2D3D::SetNewRubberForSpline(bool snap, CPoint* cursor) {
    auto* lines = Lines2D();
    // Only for a single selected line (kind 16) that has at least one point.
    if (!lines || selection.size() != 1 || selection[0].kind != 16 || selection[0].index < 0) return;
    const featureline2& line = (*lines)[selection[0].index];
    if (line.first() == -1) return;
    DeleteRubberForSpline();
    vector2<double> extra;
    if (cursor) {
        extra = ClientToPicture(*cursor);
        if (snap) extra = views::SnappedTo(NearestMark(extra, true), extra);
    }
    const views::PictureToClient toClient = [this](const vector2<double>& p) { return PictureToClient(p); };
    // The rubber curve is built in client coordinates; with a cursor, its snapped or raw picture
    // position is added as a trailing point.
    rubberPoints = views::ShapeOfLine(line, toClient, cursor ? &extra : nullptr).curve;
    // One flag for each rubber point, all set.
    rubberFlags.assign(rubberPoints.size(), true);
}

// ---------------------------------------------------------------- drawing

void CViewEdit2D3D::DrawFeaturePoints(bool) {
    // No window yet: a client DC cannot be made.
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeaturePoints(dc);
}

void CViewEdit2D3D::DrawFeaturePoints(CDC& dc) {
    auto* pts = Points2D();
    if (!pts) return;
    const int group = FeatureGroup();
    views::Pens d(dc, RGB(0, 0, 0), 1, RGB(0, 255, 0));
    for (int k = pts->first(); k != -1; k = pts->nextOf(k)) {
        // Selected points are left to DrawSelectedItems, and points outside the feature group are
        // not drawn.
        if (SelectedAs(selection, k, 32) || !GoodInfoCode(group, CString((*pts)[k].name()))) continue;
        // Radius of 5 client pixels, so the circle keeps its size at any zoom.
        views::Circle(dc, PictureToClient((*pts)[k].position), 5);
    }
}

void CViewEdit2D3D::DrawFeatureLines() {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeatureLines(dc);
}

void CViewEdit2D3D::DrawFeatureLines(CDC& dc) {
    auto* lines = Lines2D();
    if (!lines) return;
    const views::PictureToClient toClient = [this](const vector2<double>& p) { return PictureToClient(p); };
    views::DrawLines2D(dc, *lines, FeatureGroup(), selection, toClient);
}

void CViewEdit2D3D::DrawFeatureLines3D() {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawFeatureLines3D(dc);
}

void CViewEdit2D3D::DrawLine3D(CDC& dc, Index<featureline3> l, COLORREF curve, COLORREF fill, bool invertStraight) {
    head3* h = Head();
    if (!h) return;
    views::BariGuard bari;
    const CSize c = ClientSize();
    // The gap grows with width and zoom, e.g. 800 pixels wide at zoom 2 gives 0.01 * 800 * 2 = 16.
    const double gap = 0.01 * c.cx * core_.core().zoom();
    views::SurfaceLineDrawing draw{dc, curve, 3, RGB(160, 0, 0), fill, invertStraight, gap};
    views::DrawSurfaceLine(core_, *h, l, draw);
}

void CViewEdit2D3D::DrawFeatureLines3D(CDC& dc) {
    head3* h = Head();
    if (!h) return;
    const int group = FeatureGroup();
    for (int l = h->featurelines.first(); l != -1; l = h->featurelines.nextOf(l)) {
        const featureline3& line = h->featurelines[l];
        // Empty lines, lines outside the group and lines selected as kind 4 are skipped; selected
        // ones are drawn by DrawSelectedItems.
        if (line.count() == 0 || !GoodInfoCode(group, CString(line.name())) || SelectedAs(selection, l, 4))
            continue;
        DrawLine3D(dc, l, RGB(0, 0, 255), RGB(128, 128, 255), false);
    }
}

void CViewEdit2D3D::DrawSelectedItems(bool highlight) {
    if (!m_hWnd) return;
    CClientDC dc(this);
    DrawSelectedItems(dc, highlight);
}

void CViewEdit2D3D::DrawSelectedItems(CDC& dc, bool highlight) {
    auto* lines = Lines2D();
    auto* pts = Points2D();
    if (!lines || !pts || selection.empty()) return;
    // The loop runs over a copy, so it is unaffected if the calls inside change the selection.
    const std::vector<IndexSelector> items = selection;
    for (const IndexSelector& item : items) {
        // Items that DrawSelected2D draws need nothing more; kind 4 (a 3D line) is drawn here.
        if (views::DrawSelected2D(*this, dc, *pts, item, highlight)) continue;
        if (item.kind == 4 && item.index >= 0) {
            SetNewRubberForSpline(true, nullptr);
            // Highlighted lines are drawn red, with invertStraight set.
            DrawLine3D(dc, item.index, highlight ? RGB(255, 64, 64) : RGB(0, 0, 255),
                       highlight ? RGB(255, 0, 0) : RGB(128, 128, 255), highlight);
        }
    }
}

void CViewEdit2D3D::DrawRubberTrace(CPoint* cursor) {
    // Nothing to draw with an empty trace and no cursor.
    if (!m_hWnd || (trace.first() == -1 && !cursor)) return;
    CClientDC dc(this);
    views::DrawTrace(dc, trace, [this](const vector2<double>& p) { return PictureToClient(p); }, cursor);
}

// ---------------------------------------------------------------- editing

void CViewEdit2D3D::CurvePageNext() {
    // No curve page: nothing is refreshed.
    if (svc::CurvePage* c = CurvePage()) {
        c->RefreshLists();
        c->GetNextFeatureIfNeed();
    }
}

void CViewEdit2D3D::OnLButtonDown(UINT flags, CPoint point) {
    // The click that activated the view is ignored; OnLButtonUp clears the flag.
    if (activatingClick) return;
    const CSize c = ClientSize();
    // A press within 0.2 of the client height from the centre turns pitch and yaw; anywhere else
    // it rolls. e.g. 800 x 600: radius 120, and a press at (500, 300) is 100 from (400, 300), so
    // twoAxis.
    twoAxis = std::hypot(point.x - c.cx / 2, point.y - c.cy / 2) <= 0.2 * c.cy;
    // Carries from the last drag are dropped, so no leftover turn goes into the new one.
    yawCarry = rollCarry = 0;
    const int tool = Tool();
    if (tool == svc::kToolPlace)
        PlacePress(flags, point);
    else if (tool == svc::kToolSelect)
        SelectPress(flags, point);
    else
        views::PressTool(*this, tool, point);
}

void CViewEdit2D3D::PlacePress(UINT flags, CPoint point) {
    if (!Lines2D() || !Points2D()) return;
    switch (ToolMode()) {
        case svc::kModeLine: LinePress(flags, point); break;
        case svc::kModePhotoPoint: PointPress(flags, point); break;
        case svc::kModeNamePhotoLine:
            if (views::NameLineAt(*this, point)) CurvePageNext();
            break;
        default: break;
    }
}

void CViewEdit2D3D::LinePress(UINT flags, CPoint point) {
    auto* lines = Lines2D();
    const Index<featureline2> l = views::LineUnderWayOrNew(*this, *lines);
    const bool shift = (flags & MK_SHIFT) != 0;
    // Ctrl adds a corner point and Shift snaps it to the nearest mark.
    appendPoint(ClientToPicture(point), l, (flags & MK_CONTROL) != 0, shift);
    // Runs after every added point, so a line whose last point meets its first closes.
    views::CloseWhereEndsMeet((*lines)[l]);
    views::RedrawRubberSpline(*this, shift, nullptr);
}

void CViewEdit2D3D::PointPress(UINT flags, CPoint point) {
    auto* pts = Points2D();
    CString code;
    // Placing needs a current row with feature-point info; otherwise it only beeps.
    if (currentRow < 0 || !GetFeaturePointInfo(currentRow, &code)) {
        Beep();
        return;
    }
    // Called before each change to the marks, as elsewhere in this file.
    GetDocument()->CheckPoint(32);
    // An existing point with the same name is reused, so placing a name again moves that point.
    const Index<featurepoint2> fp = pts->add_ifnew(code.GetString());
    // The old highlight is drawn in plain colours before the selection is replaced.
    DrawSelectedItems(false);
    DeleteRubberForSpline();
    selection.assign(1, IndexSelector{fp, -1, 32});
    const vector2<double> p = ClientToPicture(point);
    (*pts)[fp].position = (flags & MK_SHIFT) ? views::SnappedTo(NearestMark(p, false), p) : p;
    DrawFeaturePoints(false);
    DrawSelectedItems(true);
    BackToSelect();
    // Row 0 and CurvePageNext let the curve page move on to the next feature.
    currentRow = 0;
    CurvePageNext();
}

void CViewEdit2D3D::SelectPress(UINT flags, CPoint point) {
    if (!Lines2D() || !Points2D()) return;
    // Ctrl removes a line point, a plain click selects, and Shift with one line point selected
    // inserts a point.
    if (flags & MK_CONTROL) {
        RemoveLinePointPress(point);
    } else if (!(flags & MK_SHIFT)) {
        DrawSelectedItems(false);
        // 48 is 16 | 32: line points and feature points alike.
        SelectItem(point, 48, false);
        DrawSelectedItems(true);
        if (!selection.empty()) {
            dragPoint = point;
            itemDrag = true;
            // Set even without a drag, so OnLButtonUp redraws the whole window.
            pointMoved = true;
        }
    } else if (selection.size() == 1 && selection[0].kind == 16 && selection[0].second != -1) {
        InsertLinePointPress(point);
    }
}

void CViewEdit2D3D::RemoveLinePointPress(CPoint point) {
    DrawSelectedItems(false);
    SelectItem(point, 16, false);
    DrawSelectedItems(true);
    bool removed = false;
    if (selection.size() == 1 && selection[0].kind == 16 && selection[0].second != -1) {
        featureline2& line = (*Lines2D())[selection[0].index];
        const Index<linepoint2> q = selection[0].second;
        // Only interior points are removed; a line's first and last points stay, and the press
        // beeps.
        if (q != line.first() && q != line.last()) {
            GetDocument()->CheckPoint(32);
            line.remove(q);
            // The line stays selected, now with no point.
            selection[0].second = -1;
            removed = true;
            RedrawWindow();
        }
    }
    if (!removed) Beep();
    // pressed and pressPoint let later mouse moves count from here.
    pressPoint = point;
    pressed = true;
}

void CViewEdit2D3D::InsertLinePointPress(CPoint point) {
    featureline2& line = (*Lines2D())[selection[0].index];
    const vector2<double> at = ClientToPicture(point);
    const Index<linepoint2> after = views::InsertionPlace(line, [&](const vector2<double>& q) {
        const vector2<double> w = PictureToClient(q);
        return std::hypot(point.x - w.x, point.y - w.y);
    });
    // No insertion place was found: nothing changes, but the press is still recorded.
    if (after != -1) {
        GetDocument()->CheckPoint(32);
        const Index<linepoint2> n = line.insert_after_whichindex(-2, after);
        line[n].kind = 1;
        line[n].position = at;
        // The inserted point becomes the selected one.
        selection[0].second = n;
        RedrawWindow();
    }
    pressPoint = point;
    pressed = true;
}

void CViewEdit2D3D::EndLine(UINT flags, CPoint point) {
    views::HideRubberSpline(*this);
    auto* lines = Lines2D();
    // The line steps need a line under way that is the selection's last item.
    const bool drawing = lines && !lineFinished && !selection.empty() && selection.back().kind == 16 &&
                         selection.back().index >= 0;
    bool named = false;
    if (drawing) {
        const Index<featureline2> l = selection.back().index;
        featureline2& line = (*lines)[l];
        // With Shift, a final point is added only when a mark lies within pick range, and it is
        // snapped onto that mark.
        if (line.first() != -1 && (flags & MK_SHIFT)) {
            const vector2<double> p = ClientToPicture(point);
            if (views::WithinPick(NearestMark(p, true))) appendPoint(p, l, (flags & MK_CONTROL) != 0, true);
        }
        bool single = false;
        if (line.first() != -1) {
            // More than one point, with first and last at the same spot: the line is marked
            // closed.
            if (line.count() > 1 && line[line.first()].position == line[line.last()].position)
                line.closing = line.closedSpline = 1;
            line[line.last()].kind = 2;
            // The selection points at the line's last point.
            selection.back().second = line.last();
            single = line.count() == 1;
        }
        // A line with one point or none is deleted rather than kept.
        if (single || line.first() == -1) {
            DeleteSelectedItems();
        } else {
            named = views::NameSelectedLine(*this);
            if (named) DrawSelectedItems(true);
        }
    }
    // Set in every case, so mouse moves stop drawing the rubber curve.
    lineFinished = true;
    DrawFeatureLines();
    DrawSelectedItems(true);
    BackToSelect();
    // The row resets when nothing is selected or no line was under way.
    if (selection.empty() || !drawing) currentRow = 0;
    if (!drawing) selection.clear();
    CurvePageNext();
    (void)named;
}

void CViewEdit2D3D::OnRButtonDown(UINT flags, CPoint point) {
    activatingClick = false;
    const CSize c = ClientSize();
    twoAxis = std::hypot(point.x - c.cx / 2, point.y - c.cy / 2) <= 0.2 * c.cy;
    yawCarry = rollCarry = 0;
    // With any other tool, a right press starts the drag that OnMouseMove treats as moving.
    if (Tool() != svc::kToolPlace) {
        pressPoint = point;
        pressed = true;
        return;
    }
    // In place mode only line drawing uses the right button: it ends the line.
    if (ToolMode() == svc::kModeLine) EndLine(flags, point);
}

void CViewEdit2D3D::OnRButtonUp(UINT, CPoint) {
    pressed = false;
    // Turning goes back to pitch and yaw until the next press decides.
    twoAxis = true;
}

void CViewEdit2D3D::OnMouseMove(UINT flags, CPoint p) {
    const CPoint q = pressPoint;
    const CSize c = ClientSize();
    const bool refining = Refining();
    // Turning the head needs refine mode, a recorded press and the left button.
    bool turning = refining && pressed && (flags & MK_LBUTTON);
    bool moving = pressed && (flags & MK_RBUTTON);
    auto dragZoom = [&](bool down) {
        Zoom(views::ScaledAboutCentre(c, down ? 1.25 : 0.8));
        pressPoint = p;
    };
    if (!moving) {
        // Middle-button zoom: each move of more than 1 pixel zooms one step, 1.25 moving down and
        // 0.8 moving up, and pressPoint follows, so the steps add up.
        if (pressed && (flags & MK_MBUTTON) && std::abs(p.y - q.y) > 1) {
            dragZoom(q.y < p.y);
        } else {
            const int tool = Tool();
            // While a line is under way, the rubber curve follows the cursor.
            if (tool == svc::kToolPlace && ToolMode() == svc::kModeLine && !lineFinished) {
                views::RedrawRubberSpline(*this, (flags & MK_SHIFT) != 0, &p);
            } else if (tool == svc::kToolSelect && itemDrag) {
                auto* lines = Lines2D();
                auto* pts = Points2D();
                // A drag starts only once the cursor is more than 5 pixels from the press, e.g.
                // (100, 100) to (103, 104) is exactly 5 and moves nothing; dragPoint (-1, -1) then
                // marks the drag as started.
                const bool beyond = dragPoint.x == -1 || std::hypot(p.x - dragPoint.x, p.y - dragPoint.y) > 5;
                if (lines && pts && selection.size() == 1 && beyond) {
                    dragPoint = CPoint(-1, -1);
                    const vector2<double> at = ClientToPicture(p);
                    const IndexSelector item = selection[0];
                    // A feature point takes the new position directly; a line point goes through
                    // MoveLinePoint.
                    if (item.kind == 32) {
                        (*pts)[item.index].position = at;
                        DrawScene();
                    } else if (item.kind == 16 && item.second != -1) {
                        DrawSelectedItems(false);
                        views::MoveLinePoint((*lines)[item.index], item.second, at);
                        pointMoved = true;
                        DrawScene();
                    }
                }
            } else if (tool == svc::kToolSelect) {
                svc::MainFrame* f = Frame();
                svc::CurvePage* curves = CurvePage();
                auto* lines = Lines2D();
                // Hovering over lines selects them only in the perspective stage, only in the
                // frame's active face view, and only with the curve page open.
                if (curves && lines && Stage() == svc::kStagePerspective && f && f->ActiveFaceView() == this) {
                    const int old =
                        selection.size() == 1 && selection[0].kind == 16 ? selection[0].index : -1;
                    // SelectItem clears the selection, so it is saved here and put back when the
                    // line under the cursor has not changed.
                    const std::vector<IndexSelector> kept = selection;
                    SelectItem(p, 16, false);
                    if (!selection.empty() && selection[0].index != old) {
                        const IndexSelector now = selection[0];
                        // The old selection is put back briefly, so drawing without highlight
                        // erases the old line's highlight before the new one is drawn.
                        selection = kept;
                        DrawSelectedItems(false);
                        selection.assign(1, now);
                        DrawSelectedItems(true);
                        // The curve page's row follows the name of the hovered line.
                        currentRow = views::RowOfName((*lines)[now.index].name(), true, currentRow);
                        curves->RefreshLists();
                    } else {
                        selection = kept;
                    }
                }
            } else if (tool == svc::kToolZoom && pressed && std::abs(p.y - q.y) >= 2) {
                // The zoom tool needs a press and at least 2 pixels of vertical movement.
                dragZoom(q.y < p.y);
            } else if (tool == svc::kToolMove && pressed && (flags & MK_LBUTTON)) {
                // The move tool's left drag pans just as a right drag does.
                moving = true;
            } else if ((tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut) && pressed) {
                views::StretchRectangle(*this, p);
            }
        }
    }
    if (turning) {
        views::GLViewCore& g = core_;
        if (twoAxis) {
            // Vertical movement turns pitch and horizontal movement turns yaw; yawCarry keeps the
            // remainder that SpendThirds does not spend between moves.
            g.pitch = views::WrapAngle(g.pitch + (p.y - pressPoint.y) * 0.005817764173314432);
            g.yaw = views::WrapAngle(g.yaw + views::SpendThirds(yawCarry, p.x - pressPoint.x) * kDegree);
        } else {
            // Roll follows the drag around the centre: h flips sign below the centre, and when
            // vertical movement is larger it is used with a sign by side. e.g. clockwise moves of
            // 10 pixels (right at the top, down on the right, left at the bottom) all give h =
            // -10.
            int h = pressPoint.x - p.x;
            if (p.y > c.cy / 2) h = -h;
            const int v = p.y - pressPoint.y;
            if (std::abs(h) < std::abs(v)) h = p.x > c.cx / 2 ? -v : v;
            g.roll = views::WrapAngle(g.roll + views::SpendThirds(rollCarry, h) * kDegree);
        }
        CalculateEyeFromAngles();
        DrawScene();
        // pressPoint moves on, so each event adds only the movement since the one before.
        pressPoint = p;
    }
    if (moving) {
        const CPoint from = pressPoint;
        if (refining) {
            // While refining, the head's base centre moves by half the pixel movement, with y
            // inverted; otherwise the view itself is panned.
            core_.baseCenter.x -= (p.x - from.x) / 2.0;
            core_.baseCenter.y += (p.y - from.y) / 2.0;
            CalculateEyeFromAngles();
            DrawScene();
        } else if (p != from) {
            Zoom(views::PannedBy(c, from, p));
        }
        pressPoint = p;
    }
    // The base class sees every move as well.
    CFaceView::OnMouseMove(flags, p);
}

void CViewEdit2D3D::OnLButtonUp(UINT, CPoint point) {
    if (activatingClick) {
        // The activating click's release is swallowed too, and pointMoved is cleared so no redraw
        // follows.
        activatingClick = false;
        pointMoved = false;
        return;
    }
    const bool wasPressed = pressed;
    pressed = false;
    const int tool = Tool();
    const CSize c = ClientSize();
    if (tool == svc::kToolSelect) itemDrag = false;
    // The zoom rectangle is applied only when its press was seen.
    if ((tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut) && wasPressed)
        views::ReleaseRectangle(*this, tool, point, c);
    // Tools numbered from kToolZoom through kToolMove last one drag; the previous tool comes back
    // on release.
    if (tool >= svc::kToolZoom && tool <= svc::kToolMove) PreviousTool();
    twoAxis = true;
    // After a select press or a drag, the whole window is redrawn once.
    if (pointMoved) {
        pointMoved = false;
        RedrawWindow();
    }
}

void CViewEdit2D3D::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    const int mode = ToolMode();
    if (key == VK_RETURN) {
        // Enter finishes point placing, or line drawing once the line has ended.
        if (mode == svc::kModePhotoPoint || (mode == svc::kModeLine && lineFinished)) {
            BackToSelect();
            currentRow = 0;
            if (svc::CurvePage* c = CurvePage()) {
                if (mode == svc::kModeLine) c->ClearFlashing();
                c->RefreshLists();
                c->GetNextFeatureIfNeed();
            }
        }
    } else if (key == VK_ESCAPE) {
        views::DropLineUnderWay(*this);
    } else if (key == VK_DELETE) {
        DeleteSelectedItems();
    } else if (views::TurnsTheHead(key)) {
        // Keys that turn the head are passed on to the 3D view, when there is one.
        if (CViewEdit3D* v = View3D()) v->OnKeyDown(key, repeat, flags);
    }
    // The base class handles every key as well.
    CGLFaceView::OnKeyDown(key, repeat, flags);
}

BOOL CViewEdit2D3D::DeleteSelectedItems() {
    auto* lines = Lines2D();
    auto* pts = Points2D();
    // FALSE without chains or with nothing selected; otherwise the removal, page refresh and
    // redraw follow.
    if (!lines || !pts || selection.empty()) return FALSE;
    GetDocument()->CheckPoint(32);
    views::RemoveSelected2D(*this, *pts);
    CurvePageNext();
    RedrawWindow();
    return TRUE;
}
