// Marking the working photo through the headless driver, at zoom 1 and 2.5:
// placing points, drawing, closing and naming lines, selecting, dragging,
// deleting and inserting, the keys, the hover flashes the pages hear of,
// the pick's tie rules and the rubber line drawn twice.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "seams/workflow.h"
#include "tests/views/view_host.h"

namespace {

using viewtest::Picture;

// Each test starts with the program running, a coded 1024 by 768 picture as the photo, and the
// working-photo view shown alone at 800 by 600 with its marks displayed.
class WorkingPhotoTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        // A fatal assertion in SetUp stops the test before its body runs, so no test drives a
        // program that did not start.
        ASSERT_TRUE(StartProgram());
        SetPhoto(viewtest::CodedPicture(1024, 768));
        ShowAlone(Orig2D(), 800, 600);
        Orig2D().featureDisplay = true;
    }

    // The photo's points and lines live in the 2D kernel's head; the tests read and build marks
    // there directly, without going through the view.
    head2& Marks() { return *Doc().kernel2D->head; }
    HWND Wnd() { return Orig2D().m_hWnd; }
    // Zoom 1 at offset 0, or 2.5 moved so that picture (200, 120) is at the
    // client's corner; picture points of even coordinates fall on whole
    // client pixels at both.
    void Place(double zoom) {
        CViewOrig2D& v = Orig2D();
        v.map.zoom = zoom;
        v.map.offsetX = zoom == 1 ? 0 : -500;
        v.map.offsetY = zoom == 1 ? 0 : -300;
        // Each line's points are removed before the line list is emptied. Together with the
        // points, the selection and lineFinished, this gives every zoom pass a start with no marks
        // and no line under way.
        for (int l = Marks().photoLines.first(); l != -1; l = Marks().photoLines.nextOf(l))
            Marks().photoLines[l].remove_all();
        Marks().photoLines.remove_all();
        Marks().photoPoints.remove_all();
        v.selection.clear();
        v.lineFinished = true;
        // Tool 1, mode 0 is the state the tests expect the view to return to after a finished
        // action, so each pass begins there.
        Tool(1, 0);
        Paint(v);
    }
    // Floors the mapped point to a whole client pixel. With the mapping Place sets, picture (400,
    // 300) is client (400, 300) at zoom 1, and (400·2.5 − 500, 300·2.5 − 300) = (500, 450) at zoom
    // 2.5.
    CPoint At(double x, double y) {
        const vector2<double> c = Orig2D().map.toClient(vector2<double>(x, y));
        return CPoint(int(std::floor(c.x)), int(std::floor(c.y)));
    }
    // p moved by (dx, dy) client pixels.
    CPoint Near(double x, double y, int dx, int dy) {
        // The offset is in client pixels, so the same (dx, dy) covers 2.5 times less of the
        // picture at zoom 2.5.
        const CPoint a = At(x, y);
        return CPoint(a.x + dx, a.y + dy);
    }
    // Sets tool and mode together, with one comma expression run through the driver.
    void Tool(int tool, int mode) { driver.Run([&] { Frame().tool = tool, Frame().toolMode = mode; }); }
    // Beeps and message boxes are counted over the whole run, so tests compare a count taken
    // before an action with the count after it.
    int Beeps() { return int(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size()); }
    // Each box comes back as "text/caption", for example "Already selected !/Error".
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& e : driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
            out.push_back(e.text + "/" + e.caption);
        return out;
    }
    // Builds a line straight into the marks. The first and last points get kind 2 and the inner
    // ones kind 1, so three points give {2, 1, 2}. A null name leaves the line with whatever name
    // add gives it.
    Index<featureline2> Line(const char* name, std::vector<vector2<double>> points) {
        Index<featureline2> l = Marks().photoLines.add();
        if (name) Marks().photoLines[l].set_name(name, false);
        for (const vector2<double>& p : points) {
            featureline2& line = Marks().photoLines[l];
            Index<linepoint2> q = line.add();
            line[q].position = p;
            line[q].kind = line.count() == 1 || line.count() == int(points.size()) ? 2 : 1;
        }
        return l;
    }
    Index<featurepoint2> Point(const char* name, vector2<double> p) {
        Index<featurepoint2> k = Marks().photoPoints.add_new(name);
        Marks().photoPoints[k].position = p;
        return k;
    }
    // Positions and Kinds walk the line in its chain order, so a whole line can be compared in one
    // expectation.
    std::vector<vector2<double>> Positions(Index<featureline2> l) {
        std::vector<vector2<double>> out;
        const featureline2& line = Marks().photoLines[l];
        for (int q = line.first(); q != -1; q = line.nextOf(q)) out.push_back(line[q].position);
        return out;
    }
    std::vector<int> Kinds(Index<featureline2> l) {
        std::vector<int> out;
        const featureline2& line = Marks().photoLines[l];
        for (int q = line.first(); q != -1; q = line.nextOf(q)) out.push_back(line[q].kind);
        return out;
    }
};

// Each pick and snap is checked both where one client pixel is one picture unit and where it is
// 0.4 of one.
const double kZooms[] = {1.0, 2.5};

TEST_F(WorkingPhotoTest, PlacingTheRowsPoint) {
    // Opening both pages lets the test check which calls each page hears from the view.
    auto& points = OpenPointPage();
    auto& curves = OpenCurvePage();
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        // The calls are cleared on each pass, so only this click's calls are compared.
        points.calls.clear();
        curves.calls.clear();
        // Tool 0 with mode 2 places the current row's point on a left click.
        Tool(0, 2);
        v.currentRow = 2;  // tip_of_the_nose, weight 2
        driver.Click(Wnd(), At(400, 300));
        Index<featurepoint2> p = Marks().photoPoints.get("tip_of_the_nose");
        ASSERT_NE(p, -1);
        EXPECT_EQ(Marks().photoPoints[p].position, vector2<double>(400, 300));
        EXPECT_EQ(Marks().photoPoints[p].weight, 2.0);
        // A placed point sends the frame back to tool 1, mode 0 and the row back to 0, and leaves
        // the new point selected as kind 32.
        EXPECT_EQ(Frame().tool, 1);
        EXPECT_EQ(Frame().toolMode, 0);
        EXPECT_EQ(v.currentRow, 0);
        ASSERT_EQ(v.selection.size(), 1u);
        EXPECT_EQ(v.selection[0].kind, 32);
        EXPECT_EQ(points.calls, (std::vector<std::string>{"UpdateControls", "GetNextFeatureIfNeed"}));
        EXPECT_EQ(curves.calls, (std::vector<std::string>{"Redraw", "GetNextFeatureIfNeed"}));

        // Shift: onto a shown line's point 10 pixels away, not 40.
        Line(nullptr, {{460, 300}, {500, 300}});
        Tool(0, 2);
        v.currentRow = 0;
        // An offset of (7, 7) client pixels is about 9.9 pixels from the line's first point, near
        // enough for Shift to move the new point onto it.
        driver.Click(Wnd(), Near(460, 300, 7, 7), 0, MK_SHIFT);
        // Row 0 names top_of_the_forehead, the point this click placed.
        p = Marks().photoPoints.get("top_of_the_forehead");
        EXPECT_EQ(Marks().photoPoints[p].position, vector2<double>(460, 300));
        Tool(0, 2);
        v.currentRow = 0;
        const CPoint far = Near(460, 300, 0, 40);
        // At 40 pixels nothing is near enough, so the same point moves to exactly where the click
        // fell, as read back through toPicture.
        driver.Click(Wnd(), far, 0, MK_SHIFT);
        EXPECT_EQ(Marks().photoPoints[p].position, v.map.toPicture(far.x, far.y));

        // No row: a beep and nothing placed; outside the picture: a beep.
        Tool(0, 2);
        // Row −1 selects no row, so the click only beeps.
        v.currentRow = -1;
        int beeps = Beeps();
        const int count = Marks().photoPoints.count();
        driver.Click(Wnd(), At(300, 300));
        EXPECT_EQ(Beeps(), beeps + 1);
        EXPECT_EQ(Marks().photoPoints.count(), count);
        v.currentRow = 0;
        const double offsetX = v.map.offsetX;
        // With offsetX 300, client x 100 maps to picture x (100 − 300) / zoom. That is −200 at
        // zoom 1 and −80 at 2.5, both left of the picture.
        v.map.offsetX = 300;
        driver.Click(Wnd(), CPoint(100, 100));
        EXPECT_EQ(Beeps(), beeps + 2);
        // A refused click keeps the placing mode, so the user can click again.
        EXPECT_EQ(Frame().toolMode, 2);
        v.map.offsetX = offsetX;
    }
}

TEST_F(WorkingPhotoTest, DrawingLines) {
    auto& curves = OpenCurvePage();
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        // Five clicks and a right click: a line named after the row.
        Tool(0, 1);
        v.currentRow = 0;  // left_eyebrow
        const std::vector<vector2<double>> at = {{240, 200}, {270, 190}, {300, 186}, {330, 190}, {360, 200}};
        for (const vector2<double>& p : at) {
            driver.Click(Wnd(), At(p.x, p.y));
            // After every click the line stays open and the rubber spline follows it.
            EXPECT_FALSE(v.lineFinished);
            EXPECT_TRUE(v.rubberSplineShown);
        }
        // CanChangeTool(true) refuses while a line is half drawn.
        EXPECT_FALSE(v.CanChangeTool(true));
        curves.calls.clear();
        // Button 1 is the right button. Its own position (370, 250) is not added, so the line
        // holds exactly the five clicked points.
        driver.Click(Wnd(), At(370, 250), 1);
        ASSERT_EQ(Marks().photoLines.count(), 1);
        const Index<featureline2> l = Marks().photoLines.first();
        EXPECT_STREQ(Marks().photoLines[l].name(), "left_eyebrow");
        EXPECT_EQ(Positions(l), at);
        EXPECT_EQ(Kinds(l), (std::vector<int>{2, 1, 1, 1, 2}));
        EXPECT_TRUE(v.lineFinished);
        EXPECT_EQ(Frame().tool, 1);
        EXPECT_EQ(curves.calls, (std::vector<std::string>{"ClearFlashing", "Redraw", "GetNextFeatureIfNeed"}));

        // Ctrl makes corners.
        Tool(0, 1);
        v.currentRow = 1;
        driver.Click(Wnd(), At(240, 300));
        // Ctrl on the second click makes that point a corner of kind 2. The right click adds
        // nothing, so four points give {2, 2, 1, 2}.
        driver.Click(Wnd(), At(270, 300), 0, MK_CONTROL);
        driver.Click(Wnd(), At(300, 320));
        driver.Click(Wnd(), At(320, 340));
        driver.Click(Wnd(), At(330, 345), 1);
        const Index<featureline2> corners = Marks().photoLines.last();
        EXPECT_EQ(Kinds(corners), (std::vector<int>{2, 2, 1, 2}));

        // Shift on the first point closes the line: both flags, and the
        // rubber ends where it began.
        Tool(0, 1);
        v.currentRow = 2;
        driver.Click(Wnd(), At(400, 200));
        driver.Click(Wnd(), At(440, 200));
        driver.Click(Wnd(), At(420, 240));
        // The Shift click is about 7.8 pixels from the first point, so its point lands exactly on
        // that point and the line closes with four points.
        driver.Click(Wnd(), Near(400, 200, 6, -5), 0, MK_SHIFT);
        const Index<featureline2> closed = Marks().photoLines.last();
        const featureline2& c = Marks().photoLines[closed];
        EXPECT_EQ(c.count(), 4);
        EXPECT_EQ(Positions(closed).back(), vector2<double>(400, 200));
        EXPECT_EQ(c.closing, 1);
        EXPECT_EQ(c.closedSpline, 1);
        ASSERT_FALSE(v.rubberPoints.empty());
        const vector2<double> start = v.map.toClient(vector2<double>(400, 200));
        // Both ends of the rubber sit on the first point's client position, within 1e-9.
        EXPECT_LT(std::hypot(v.rubberPoints.back().x - start.x, v.rubberPoints.back().y - start.y), 1e-9);
        EXPECT_LT(std::hypot(v.rubberPoints.front().x - start.x, v.rubberPoints.front().y - start.y), 1e-9);
        // The right click ends the closed line before the picture is grabbed.
        driver.Click(Wnd(), At(450, 300), 1);

        Paint(v);
        // One picture is saved per zoom, named after that zoom.
        viewtest::Save(Grab(v), zoom == 1 ? "working_photo_lines_zoom1" : "working_photo_lines_zoom2.5");

        // Escape drops the line being drawn.
        Tool(0, 1);
        const int lines = Marks().photoLines.count();
        driver.Click(Wnd(), At(240, 340));
        driver.Click(Wnd(), At(270, 340));
        // The line is in the list from its first click, before it is finished.
        EXPECT_EQ(Marks().photoLines.count(), lines + 1);
        driver.Key(VK_ESCAPE);
        EXPECT_EQ(Marks().photoLines.count(), lines);
        EXPECT_TRUE(v.lineFinished);
        EXPECT_TRUE(v.selection.empty());
        // A line of one point is not kept.
        Tool(0, 1);
        driver.Click(Wnd(), At(240, 340));
        driver.Click(Wnd(), At(250, 346), 1);
        EXPECT_EQ(Marks().photoLines.count(), lines);
    }
}

TEST_F(WorkingPhotoTest, NamingLines) {
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        // The line is made with no name, so naming it is allowed.
        const Index<featureline2> l = Line(nullptr, {{300, 300}, {340, 300}, {380, 310}});
        Paint(v);
        // Tool 0 with mode 3 gives the clicked line the current row's name.
        Tool(0, 3);
        v.currentRow = 1;  // right_eyebrow
        // An offset of (3, 4) pixels is 5 pixels from the middle point.
        driver.Click(Wnd(), Near(340, 300, 3, 4));
        EXPECT_STREQ(Marks().photoLines[l].name(), "right_eyebrow");
        EXPECT_EQ(Frame().tool, 1);
        EXPECT_EQ(v.currentRow, 0);
        // Again: the line has its name.
        Tool(0, 3);
        v.currentRow = 0;
        const int beeps = Beeps();
        const size_t boxes = Boxes().size();
        // Clicking the same line again with row 0 is refused: a beep, an error box, and the name
        // unchanged.
        driver.Click(Wnd(), Near(340, 300, 3, 4));
        EXPECT_EQ(Beeps(), beeps + 1);
        ASSERT_EQ(Boxes().size(), boxes + 1);
        EXPECT_EQ(Boxes().back(), "Already selected !/Error");
        EXPECT_STREQ(Marks().photoLines[l].name(), "right_eyebrow");
        // Nothing under the click: a beep, the selection emptied.
        driver.Click(Wnd(), At(480, 200));
        EXPECT_EQ(Beeps(), beeps + 2);
        EXPECT_TRUE(v.selection.empty());
        Tool(1, 0);
    }
}

TEST_F(WorkingPhotoTest, SelectDragDeleteAndInsert) {
    auto& points = OpenPointPage();
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        const Index<featurepoint2> f = Point("tip_of_the_nose", {400, 300});
        Paint(v);
        // A drag: drawn inverting while it moves, the view redrawn once at the release.
        const CPoint from = At(400, 300);
        // Pressing on the point selects it and starts an item drag.
        driver.MouseDown(Wnd(), from);
        EXPECT_TRUE(v.itemDrag);
        // paints counts full paints, so any repaint during the moves would show here.
        const long paints = v.paints;
        driver.MouseMove(Wnd(), CPoint(from.x + 20, from.y + 10));
        driver.MouseMove(Wnd(), CPoint(from.x + 40, from.y + 20));
        EXPECT_TRUE(v.xorDrag);
        EXPECT_EQ(v.paints, paints);
        driver.MouseUp(Wnd(), CPoint(from.x + 40, from.y + 20));
        // Releasing repaints the view exactly once and ends the inverted drawing.
        EXPECT_EQ(v.paints, paints + 1);
        EXPECT_FALSE(v.xorDrag);
        // The point ends where the cursor was released, converted back to picture units.
        EXPECT_EQ(Marks().photoPoints[f].position, v.map.toPicture(from.x + 40, from.y + 20));
        // Delete removes the selected point; the point page hears of it.
        points.calls.clear();
        // The dragged point is still selected, so Delete removes it.
        driver.Key(VK_DELETE);
        EXPECT_EQ(Marks().photoPoints.count(), 0);
        EXPECT_EQ(points.calls, (std::vector<std::string>{"StopFlash", "UpdateControls"}));

        // Ctrl-click deletes an inner point and beeps on the ends.
        const Index<featureline2> l = Line("left_eyebrow", {{300, 200}, {340, 200}, {380, 200}});
        // A Ctrl click on the middle point deletes it and leaves the two ends.
        driver.Click(Wnd(), At(340, 200), 0, MK_CONTROL);
        EXPECT_EQ(Positions(l), (std::vector<vector2<double>>{{300, 200}, {380, 200}}));
        const int beeps = Beeps();
        // An end point cannot be deleted: the click only beeps, and the line keeps two points.
        driver.Click(Wnd(), At(380, 200), 0, MK_CONTROL);
        EXPECT_EQ(Beeps(), beeps + 1);
        EXPECT_EQ(Marks().photoLines[l].count(), 2);

        // Shift-click on a selected three-point line near its second
        // interval: the new point goes between the second and the third.
        const Index<featureline2> three = Line("right_eyebrow", {{420, 250}, {460, 250}, {500, 250}});
        // Selects the whole line; −1 in second names no single point of it.
        v.selection.assign(1, IndexSelector{three, -1, 16});
        // The point (490, 258) lies over the span from 460 to 500, 8 below it, so the new point
        // goes after (460, 250).
        driver.Click(Wnd(), At(490, 258), 0, MK_SHIFT);
        EXPECT_EQ(Positions(three), (std::vector<vector2<double>>{{420, 250}, {460, 250}, {490, 258}, {500, 250}}));
        const featureline2& t = Marks().photoLines[three];
        // The selection now names the inserted point, an ordinary kind 1 point.
        EXPECT_EQ(t[v.selection[0].second].position, vector2<double>(490, 258));
        EXPECT_EQ(t[v.selection[0].second].kind, 1);
    }
}

// The click that activates the view only activates it.
TEST_F(WorkingPhotoTest, TheActivatingClickDoesNothing) {
    // Four views are shown, at 400 by 300.
    ShowFour(400, 300);
    CViewOrig2D& v = Orig2D();
    // At zoom 0.25 and offset 0, client (100, 75) is picture (400, 300), inside the picture.
    v.map.zoom = 0.25;
    v.map.offsetX = v.map.offsetY = 0;
    // The overlay is made active first, so the next click on the working photo is an activating
    // click.
    driver.Run([&] { Frame().ActivateView(&Overlay()); });
    Tool(0, 2);
    v.currentRow = 2;
    driver.Click(Wnd(), CPoint(100, 75));
    // The first click makes the view active and does nothing else: no point is placed, and the
    // mode stays 2.
    EXPECT_EQ(Frame().GetActiveView(), &v);
    EXPECT_EQ(Marks().photoPoints.count(), 0);
    EXPECT_EQ(Frame().toolMode, 2);
    // The same click again, now on the active view, places the point.
    driver.Click(Wnd(), CPoint(100, 75));
    EXPECT_EQ(Marks().photoPoints.count(), 1);
}

TEST_F(WorkingPhotoTest, HoveringFlashesThePagesRow) {
    auto& points = OpenPointPage();
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        Point("tip_of_the_nose", {400, 300});
        points.calls.clear();
        // At 5 pixels from tip_of_the_nose, the point page stops any flash and starts one on that
        // point's row, 2.
        driver.MouseMove(Wnd(), Near(400, 300, 5, 0));
        EXPECT_EQ(points.calls, (std::vector<std::string>{"StopFlash", "StartFlash"}));
        EXPECT_EQ(v.currentRow, 2);
        // The cursor is still over the same point, so no further calls come.
        driver.MouseMove(Wnd(), Near(400, 300, 6, 1));
        EXPECT_EQ(points.calls.size(), 2u);
        // At 100 pixels away the flash stops and the selection is emptied.
        driver.MouseMove(Wnd(), Near(400, 300, 100, 0));
        EXPECT_EQ(points.calls.back(), "StopFlash");
        EXPECT_TRUE(v.selection.empty());
    }
    // The curve page at stage 2000 flashes a line once another was hovered.
    points.DestroyWindow();
    auto& curves = OpenCurvePage();
    Place(1);
    Doc().stage = svc::kStagePerspective;
    Line("left_eyebrow", {{260, 200}, {300, 200}});
    Line("right_eyebrow", {{440, 200}, {480, 200}});
    curves.calls.clear();
    // Hovering over left_eyebrow's first point, the first line hovered, sends the curve page
    // nothing.
    driver.MouseMove(Wnd(), At(260, 202));
    EXPECT_TRUE(curves.calls.empty());
    driver.MouseMove(Wnd(), At(480, 202));
    EXPECT_EQ(curves.calls, (std::vector<std::string>{"StopFlash", "StartFlash"}));
    // The row follows the second line's name, right_eyebrow at row 1.
    EXPECT_EQ(Orig2D().currentRow, 1);
}

// Which item a pick takes: the nearest within 30 window pixels; of equal
// distances the later one, and points (searched after lines) over line
// points.
TEST_F(WorkingPhotoTest, PickTies) {
    // Each case lays out points and lines around (100, 100) and clicks once; the distances in the
    // cases are window pixels.
    struct Case {
        const char* name;
        std::vector<vector2<double>> points;  // feature points, in list order
        std::vector<std::vector<vector2<double>>> lines;
        vector2<double> click;
        int kind;   // 0: nothing
        int index;  // position in its list
    };
    const Case cases[] = {
        {"two points at one distance: the later", {{100, 100}, {120, 100}}, {}, {110, 100}, 32, 1},
        {"a point and a line point at one distance: the point", {{100, 100}}, {{{120, 100}, {200, 100}}}, {110, 100}, 32, 0},
        {"two lines at one distance: the later", {}, {{{100, 100}, {100, 200}}, {{120, 100}, {120, 200}}}, {110, 100}, 16, 1},
        {"a nearer line point over a point", {{100, 100}}, {{{113, 100}, {200, 100}}}, {110, 100}, 16, 0},
        {"exactly 30 away", {{100, 100}}, {}, {130, 100}, 32, 0},
        {"31 away: nothing", {{100, 100}}, {}, {131, 100}, 0, 0},
    };
    for (double zoom : kZooms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at zoom " << zoom);
            Place(zoom);
            CViewOrig2D& v = Orig2D();
            // Distances are window pixels: the layout scales with the zoom.
            auto scaled = [&](vector2<double> p) { return vector2<double>(100 + (p.x - 100) / zoom, 100 + (p.y - 100) / zoom); };
            std::vector<int> points, lines;
            for (const vector2<double>& p : c.points) points.push_back(Point("p", scaled(p)));
            for (const auto& l : c.lines) {
                std::vector<vector2<double>> at;
                for (const vector2<double>& p : l) at.push_back(scaled(p));
                lines.push_back(Line("left_eyebrow", at));
            }
            const vector2<double> click = v.map.toClient(scaled(c.click));
            // Rounded to nearest rather than floored, so a mapped value a hair under a whole pixel
            // does not move the click by one.
            CPoint pt(int(std::lround(click.x)), int(std::lround(click.y)));
            const bool hit = v.SelectItem(pt, 48, false);
            ASSERT_EQ(hit, c.kind != 0);
            // A miss leaves no selection to check.
            if (!hit) continue;
            ASSERT_EQ(v.selection.size(), 1u);
            EXPECT_EQ(v.selection[0].kind, c.kind);
            // The expected index is the one Point or Line returned for that case's item.
            EXPECT_EQ(v.selection[0].index, c.kind == 32 ? points[c.index] : lines[c.index]);
        }
    }
}

TEST_F(WorkingPhotoTest, RubberLineDrawnTwiceLeavesTheSurfaceAsItWas) {
    for (double zoom : kZooms) {
        SCOPED_TRACE(zoom);
        Place(zoom);
        CViewOrig2D& v = Orig2D();
        const Index<featureline2> l = Line("left_eyebrow", {{260, 300}, {300, 280}, {340, 290}, {380, 330}});
        Paint(v);
        // The four-point line is selected as a whole, so the rubber runs from its first point to
        // the cursor at picture (430, 340).
        v.selection.assign(1, IndexSelector{l, -1, 16});
        CPoint cursor = At(430, 340);
        v.SetNewRubberForSpline(false, &cursor);
        // More than 20 samples, so the rubber covers many pixels.
        ASSERT_GT(v.rubberPoints.size(), 20u);
        const Picture before = Grab(v);
        driver.Run([&] { v.DrawRubberSpline(); });
        const Picture shown = Grab(v);
        // The first drawing changes the surface; the second, drawn over it, brings back every
        // pixel of the grab taken before.
        EXPECT_NE(shown.pixels, before.pixels);
        driver.Run([&] { v.DrawRubberSpline(); });
        EXPECT_EQ(Grab(v).pixels, before.pixels);
    }
}

}  // namespace
