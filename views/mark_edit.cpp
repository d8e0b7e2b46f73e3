/*
 * Helpers for the editing views: the zoom and pan drag steps, the rectangle tool, and the 2D
 * feature points and lines that are picked, added, moved, drawn, named and removed. Most of them
 * read and change the view's shared state (selection, pressPoint, lastRubber, the rubber flags,
 * lineFinished, trace). In that selection, kind 16 marks a line and kind 32 a feature point. A
 * rubber that is shown is drawn once more to erase it, so each flag must follow every draw.
 */
#include "views/mark_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "document/facedoc.h"
#include "model/elements.h"
#include "model/featuretables.h"
#include "seams/app.h"
#include "views/faceview.h"
#include "views/glview.h"
#include "views/surface_marks.h"

namespace views {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The name of a drawn line until a row of the line table names it.
constexpr const char* kDefaultLineName = "default_name_of_";

}  // namespace

// Both kind and index must match; an empty selection gives false.
bool SelectedAs(const std::vector<IndexSelector>& selection, int index, int kind) {
    for (const IndexSelector& s : selection)
        if (s.kind == kind && s.index == index) return true;
    return false;
}

bool TurnsTheHead(UINT key) { return (key >= 36 && key <= 40) || (key >= 97 && key <= 105); }

// At most one period is added or removed: -0.5 becomes about 5.78, and 2 pi itself is kept because
// the test is strict.
double WrapAngle(double a) {
    if (a < 0) a += kTwoPi;
    if (a > kTwoPi) a -= kTwoPi;
    return a;
}

// Worked case: carry 2 plus 5 pixels gives 7, so 2 steps and carry 1. With carry 0 and -4 pixels
// the result is -1 step and carry -1, so the remainder keeps the sign.
int SpendThirds(int& carry, int pixels) {
    carry += pixels;
    const int steps = carry / 3;  // truncated towards zero
    carry -= 3 * steps;
    return steps;
}

// Worked case: c of 200 by 100 and m 0.5 give hw 50 and hh 25, so the rectangle is (50, 25, 150,
// 75).
ZoomRect ScaledAboutCentre(CSize c, double m) {
    const double hw = m * c.cx / 2, hh = m * c.cy / 2;
    return ZoomRect(c.cx / 2.0 - hw, c.cy / 2.0 - hh, c.cx / 2.0 + hw, c.cy / 2.0 + hh);
}

// The client rectangle is shifted by from minus to: a drag from (10, 10) to (30, 20) gives (-20,
// -10, cx - 20, cy - 10).
ClientRect PannedBy(CSize c, CPoint from, CPoint to) {
    const int dx = from.x - to.x, dy = from.y - to.y;
    return ClientRect{dx, dy, c.cx + dx, c.cy + dy};
}

// A null frame changes nothing.
void PreviousTool(svc::MainFrame* f) {
    if (f) {
        f->tool = f->previousTool;
        f->toolMode = f->previousToolMode;
    }
}

// The loop runs until the info call fails. A later match overwrites an earlier one, so the last
// matching row wins.
int RowOfName(const char* name, bool lines, int current) {
    CString code;
    for (int row = 0; lines ? GetFeatureLineInfo(row, &code) : GetFeaturePointInfo(row, &code); ++row)
        if (code.View() == std::string_view(name)) current = row;
    return current;
}

// Zoom and move restart their press each time. The rectangle tools set it only when no press is
// held, which keeps the start of a drag under way.
void PressTool(CFaceView& v, int tool, CPoint point) {
    if (tool == svc::kToolZoom || tool == svc::kToolMove ||
        ((tool == svc::kToolRectZoomIn || tool == svc::kToolRectZoomOut) && !v.pressed)) {
        v.pressPoint = point;
        v.pressed = true;
    }
}

// The flag is cleared even when nothing was shown.
void HideRubberSpline(CFaceView& v) {
    if (v.rubberSplineShown) v.DrawRubberSpline();
    v.rubberSplineShown = false;
}

// The old rubber is drawn again to erase it before the new one is drawn.
void StretchRectangle(CFaceView& v, CPoint cursor) {
    if (v.rubberRectShown) v.DrawRubberRectangle(&v.pressPoint, &v.lastRubber);
    v.lastRubber = cursor;
    v.DrawRubberRectangle(&v.pressPoint, &v.lastRubber);
    v.rubberRectShown = true;
}

// The corners are put in order, so the press may be either corner. Worked case: press (50, 80) and
// release (20, 100) give (20, 80, 50, 100), 30 by 20. Zooming in takes any size; zooming out is
// skipped under 10 pixels a side.
void ReleaseRectangle(CGLFaceView& v, int tool, CPoint point, CSize client) {
    if (v.rubberRectShown) v.DrawRubberRectangle(&v.pressPoint, &v.lastRubber);
    v.rubberRectShown = false;
    const CPoint q = v.pressPoint;
    const int x0 = std::min(q.x, point.x), y0 = std::min(q.y, point.y);
    const int x1 = std::max(q.x, point.x), y1 = std::max(q.y, point.y);
    if (tool == svc::kToolRectZoomIn)
        v.Zoom(ClientRect{x0, y0, x1, y1});
    else if (x1 - x0 >= 10 && y1 - y0 >= 10)
        v.Zoom(ZoomOutRect(client.cx, client.cy, x0, y0, x1 - x0, y1 - y0));
}

// ---------------------------------------------------------------- 2D marks

Nearest NearestMark(const Points2* points, const Lines2& lines, bool onlyShown, int group, int skip,
                    const MarkDistance& distance) {
    // The search starts at 1e10 with found false. Because the test is <=, a later candidate at an
    // equal distance wins, so a line point beats a feature point at the same distance.
    Nearest n;
    auto consider = [&](const vector2<double>& q) {
        const double d = distance(q);
        if (d <= n.distance) {
            n.distance = d;
            n.position = q;
            n.found = true;
        }
    };
    if (points)
        for (int k = points->first(); k != -1; k = points->nextOf(k)) consider((*points)[k].position);
    for (int l = lines.first(); l != -1; l = lines.nextOf(l)) {
        const featureline2& line = lines[l];
        // The group filter applies to lines only; feature points are always considered.
        if (onlyShown && !GoodInfoCode(group, CString(line.name()))) continue;
        // skip is compared with the point index in every line, not just one.
        for (int q = line.first(); q != -1; q = line.nextOf(q))
            if (q != skip) consider(line[q].position);
    }
    return n;
}

Index<linepoint2> AddLinePoint(featureline2& line, bool corner) {
    // On a closed line the last point repeats the first, so the new point goes before it and the
    // ends stay equal.
    const Index<linepoint2> q = line.closing && line.first() != -1 ? line.insert_before_whichindex(-2, line.last())
                                                                   : line.add();
    // A count of 1 right after adding means the point is the line's first.
    line[q].kind = corner || line.count() == 1 ? 2 : 1;
    return q;
}

void CloseWhereEndsMeet(featureline2& line) {
    // The ends must be exactly equal; no tolerance is used.
    const bool closed = line.count() > 1 && line[line.first()].position == line[line.last()].position;
    line.closing = line.closedSpline = closed ? 1 : 0;
}

void MoveLinePoint(featureline2& line, Index<linepoint2> q, const vector2<double>& at) {
    line[q].position = at;
    // On a closed line the first and last points share their position, so moving either one moves
    // both.
    if (line.closing && q == line.first()) line[line.last()].position = at;
    if (line.closing && q == line.last()) line[line.first()].position = at;
}

Index<linepoint2> InsertionPlace(const featureline2& line, const MarkDistance& distance) {
    Index<linepoint2> after = -1;
    double best = 1e10;
    // Each segment runs from t to its next point, stopping before the last. A line with no points
    // or one point gives -1. Worked case: ends at distances 5, 3, 4 give costs 8 and 7, so after
    // is the second point.
    for (Index<linepoint2> t = line.first(); t != -1 && t != line.last(); t = line.nextOf(t)) {
        const double cost = distance(line[t].position) + distance(line[line.nextOf(t)].position);
        if (cost <= best) {
            best = cost;
            after = t;
        }
    }
    return after;
}

void DrawLines2D(CDC& dc, const Lines2& lines, int group, const std::vector<IndexSelector>& selection,
                 const PictureToClient& toClient) {
    for (int l = lines.first(); l != -1; l = lines.nextOf(l)) {
        const featureline2& line = lines[l];
        // Lines in the selection are left to DrawSelected2D, which draws them in highlight
        // colours.
        if (!GoodInfoCode(group, CString(line.name())) || SelectedAs(selection, l, 16)) continue;
        DrawLineShape(dc, ShapeOfLine(line, toClient), RGB(0, 255, 0), RGB(0, 200, 0));
    }
}

bool DrawSelected2D(CFaceView& v, CDC& dc, const Points2& points, const IndexSelector& item, bool highlight) {
    // A negative index draws nothing.
    if (item.index < 0) return false;
    const PictureToClient toClient = [&v](const vector2<double>& p) { return v.PictureToClient(p); };
    if (item.kind == 16) {
        Lines2* lines = v.Lines2D();
        if (!lines) return false;
        // Without a cursor the rubber does not snap.
        v.SetNewRubberForSpline(nullptr);
        DrawLineShape(dc, ShapeOfLine((*lines)[item.index], toClient), highlight ? RGB(255, 64, 64) : RGB(0, 255, 0),
                      highlight ? RGB(255, 0, 0) : RGB(0, 200, 0));
        return true;
    }
    if (item.kind == 32) {
        Pens d(dc, RGB(0, 0, 0), 1, highlight ? RGB(255, 64, 64) : RGB(0, 255, 0));
        Circle(dc, toClient(points[item.index].position), 5);
        return true;
    }
    return false;
}

void DrawTrace(CDC& dc, const fnd::chain<vector2<double>>& trace, const PictureToClient& toClient,
               const CPoint* cursor) {
    std::vector<vector2<double>> at;
    for (int k = trace.first(); k != -1; k = trace.nextOf(k))
        at.push_back(toClient(vector2<double>(std::fabs(trace[k].x), std::fabs(trace[k].y))));
    Pens d(dc, RGB(0, 0, 0), 1, RGB(255, 255, 255));
    // R2_NOT inverts pixels, so drawing the same trace again restores them. The earlier mode is
    // back before the rings are drawn.
    const int rop = dc.SetROP2(R2_NOT);
    for (size_t i = 1; i < at.size(); ++i) {
        dc.MoveTo(Pixel(at[i - 1]));
        dc.LineTo(Pixel(at[i]));
    }
    // The segment to the cursor needs at least one trace point.
    if (cursor && !at.empty()) {
        dc.MoveTo(Pixel(at.back()));
        dc.LineTo(*cursor);
    }
    dc.SetROP2(rop);
    for (const vector2<double>& p : at) Circle(dc, p, 3);
}

int NameLastSelectedLine(CFaceView& v) {
    Lines2* lines = v.Lines2D();
    CString code;
    if (!lines || v.selection.empty() || v.selection.back().kind != 16 || !GetFeatureLineInfo(v.currentRow, &code))
        return -1;
    featureline2& line = (*lines)[v.selection.back().index];
    // A line name without the default text counts as named already and is left unchanged.
    if (!std::strstr(line.name(), kDefaultLineName)) return 0;
    line.set_name(code.GetString(), false);
    return 1;
}

Index<featureline2> LineUnderWayOrNew(CFaceView& v, Lines2& lines) {
    // An unfinished line that is the selection's last item is continued. Otherwise the old
    // selection is unhighlighted, the rubber is deleted and a new line becomes the only selected
    // item.
    if (!v.lineFinished && !v.selection.empty() && v.selection.back().kind == 16) return v.selection.back().index;
    v.GetDocument()->CheckPoint(32);
    v.DrawSelectedItems(false);
    v.DeleteRubberForSpline();
    const Index<featureline2> l = lines.add();
    v.selection.assign(1, IndexSelector{l, -1, 16});
    v.lineFinished = false;
    return l;
}

bool NameSelectedLine(CFaceView& v) {
    const int named = NameLastSelectedLine(v);
    if (named == 0) {
        CFaceView::Beep();
        v.MessageBox("Already selected !", "Error", MB_OK);
    }
    return named > 0;
}

bool NameLineAt(CFaceView& v, CPoint point) {
    // With no current row the selection is left as it is.
    if (v.currentRow < 0) {
        CFaceView::Beep();
        return false;
    }
    v.DrawSelectedItems(false);
    // A miss clears the selection after unhighlighting it.
    if (!v.SelectItem(point, 16)) {
        CFaceView::Beep();
        v.DrawSelectedItems(false);
        v.selection.clear();
        return false;
    }
    if (!NameSelectedLine(v)) return false;
    v.DrawSelectedItems(true);
    v.BackToSelect();
    // The row goes back to 0, not -1, after a line is named.
    v.currentRow = 0;
    return true;
}

void RemoveSelected2D(CFaceView& v, Points2& points) {
    Lines2* lines = v.Lines2D();
    for (const IndexSelector& item : v.selection) {
        // The line's points are removed before the line itself, and the rubber is deleted with
        // each line.
        if (item.kind == 16 && item.index >= 0 && lines) {
            (*lines)[item.index].remove_all();
            lines->remove(item.index);
            v.DeleteRubberForSpline();
        } else if (item.kind == 32 && item.index >= 0) {
            points.remove(item.index);
        }
    }
    // The stored indices refer to removed items, so the selection is cleared.
    v.selection.clear();
}

void DropLineUnderWay(CFaceView& v) {
    // Only an unfinished line is removed. A finished line stays, but the trace and the selection
    // are still cleared.
    if (!v.lineFinished) {
        Lines2* lines = v.Lines2D();
        if (lines && !v.selection.empty() && v.selection.back().kind == 16 && v.selection.back().index >= 0) {
            const Index<featureline2> l = v.selection.back().index;
            (*lines)[l].remove_all();
            lines->remove(l);
        }
        v.DeleteRubberForSpline();
        v.lineFinished = true;
    }
    v.trace.remove_all();
    v.selection.clear();
    v.RedrawWindow();
}

}  // namespace views
