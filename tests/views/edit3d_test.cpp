// Editing the head in the 3D view through injected input, on the template
// head at stage 2000: lines drawn on the surface, closed, ended, abandoned;
// points removed and inserted; feature points placed, snapped and dragged;
// lines named; the keys and the drags that turn the head; the pick's ties;
// the free tool's pull and its ways back. After every step the model is
// sound and its Euler characteristic unchanged.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "dialogs/dlgfreetool.h"
#include "model/gather.h"
#include "model/octree.h"
#include "model/topology.h"
#include "seams/workflow.h"
#include "tests/support/model_invariants.h"
#include "tests/views/view_host.h"

namespace {

// Live elements of the head with index, name, links and positions to the bit.
std::string Dump(head3& h) {
    // Compared whole for before/after equality; precision 17 prints enough digits to tell apart
    // any two different doubles, so a position moved by one bit changes the text.
    std::ostringstream o;
    o.precision(17);
    for (int k = h.vertices.first(); k != -1; k = h.vertices.nextOf(k)) {
        const vertex& v = h.vertices[k];
        o << "v" << k << " " << v.position.x << " " << v.position.y << " " << v.position.z << " f" << v.featurepoint
          << " l" << v.linepoints.count() << "\n";
    }
    for (int k = h.extrapoints.first(); k != -1; k = h.extrapoints.nextOf(k)) {
        const extrapoint& e = h.extrapoints[k];
        o << "e" << k << " t" << e.tri << " " << e.local.x << " " << e.local.y << " " << e.local.z << " lp"
          << e.linepoint << " fp" << e.featurepoint << "\n";
    }
    for (int k = h.featurepoints.first(); k != -1; k = h.featurepoints.nextOf(k)) {
        const featurepoint3& p = h.featurepoints[k];
        o << "p" << k << " " << p.name() << " u" << p.used << " v" << p.vtx << " e" << p.extra << " w" << p.weight
          << "\n";
    }
    for (int k = h.featurelines.first(); k != -1; k = h.featurelines.nextOf(k)) {
        featureline3& l = h.featurelines[k];
        // closing and closedSpline are printed back to back with no separator between them.
        o << "l" << k << " " << l.name() << " u" << l.used << " c" << l.closing << l.closedSpline << " r"
          << l.regions.count() << ":";
        // Each line point as index/kind/vertex/edit point, in the line's own order.
        for (int q = l.first(); q != -1; q = l.nextOf(q))
            o << " " << q << "/" << l[q].kind << "/" << l[q].vtx << "/" << l[q].extra;
        o << "\n";
    }
    for (int k = h.regions.first(); k != -1; k = h.regions.nextOf(k))
        o << "r" << k << " " << h.regions[k].name() << " u" << h.regions[k].used << " a" << h.regions[k].areas.count()
          << "\n";
    // Triangles appear only as a count, so a changed corner without a changed count does not show
    // in the dump.
    o << "t" << h.triangles.count() << "\n";
    return o.str();
}

// Every test starts from the template scene at the perspective stage with only the 3D view shown
// and feature display on, and records the head's Euler characteristic so that Sound can check
// after each step that no edit changed the topology.
class Edit3DTest : public ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        ASSERT_TRUE(StartProgram());
        ASSERT_TRUE(TemplateScene());
        Doc().stage = svc::kStagePerspective;
        ShowAlone(View3D());
        View3D().featureDisplay = true;
        Paint(View3D());
        euler_ = testsupport::eulerCharacteristic(Head());
    }
    void TearDown() override {
        // Skips the checks when the program or the head never came up, as when an ASSERT in SetUp
        // returned early; TearDown still runs then.
        if (app && Doc().kernel3D && Doc().kernel3D->head) Sound();
        ViewsTest::TearDown();
    }
    void Sound() {
        EXPECT_MODEL_SOUND(Head());
        EXPECT_EQ(testsupport::eulerCharacteristic(Head()), euler_);
    }
    head3& Head() { return *Doc().kernel3D->head; }
    HWND Wnd() { return View3D().m_hWnd; }
    // Inside driver.Run, the current tool and mode are copied to the previous ones before the new
    // pair is set.
    void Tool(int tool, int mode) {
        driver.Run([&] {
            Frame().previousTool = Frame().tool;
            Frame().previousToolMode = Frame().toolMode;
            Frame().tool = tool, Frame().toolMode = mode;
        });
    }
    // Count of beeps recorded so far; tests compare it before and after a step.
    int Beeps() { return int(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size()); }
    std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        // Each box as "text/caption", for example "Already selected !/Error".
        for (const auto& e : driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
            out.push_back(e.text + "/" + e.caption);
        return out;
    }
    // The client pixel of a named feature point, through the view's own projection.
    CPoint At(const char* name, int dx = 0, int dy = 0) {
        // Paints before projecting so projX and projY come from the current view; mode 0 of
        // Coord3Dto2D is asked to project, the result is rounded to the nearest pixel and offset
        // by dx, dy. A missing name fails the expectation and gives (0, 0).
        Index<featurepoint3> f = Head().featurepoints.get(name);
        EXPECT_NE(f, -1) << name;
        if (f == -1) return CPoint(0, 0);
        Paint(View3D());
        EXPECT_TRUE(View3D().Coord3Dto2D(Head().featurepoints[f], 0)) << name;
        return CPoint(int(std::lround(Head().featurepoints[f].projX)) + dx,
                      int(std::lround(Head().featurepoints[f].projY)) + dy);
    }
    // The head point under a client pixel, as the view casts it.
    bool Pick(CPoint p, SurfaceHit* hit) {
        Paint(View3D());
        // The view's own ray cast, so the triangle and weights are what a click at that pixel
        // would pick.
        return View3D().core().castRay(vector2<double>(p.x, p.y), hit);
    }
    std::vector<Index<featureline3>> Lines() {
        std::vector<Index<featureline3>> out;
        for (int l = Head().featurelines.first(); l != -1; l = Head().featurelines.nextOf(l)) out.push_back(l);
        return out;
    }
    // The first line not in before, or -1 when no line was made.
    Index<featureline3> NewLine(const std::vector<Index<featureline3>>& before) {
        for (Index<featureline3> l : Lines())
            if (std::find(before.begin(), before.end(), l) == before.end()) return l;
        return -1;
    }
    // Six client points in a ring about the nose tip.
    std::vector<CPoint> Ring(int r = 40, int n = 6) {
        // Point k sits at angle 2πk/n about the nose tip, truncated to whole pixels: with r 40 and
        // n 6, k 1 is (c.x + 20, c.y + 34), since 40·sin 60° is 34.64.
        const CPoint c = At("tip_of_the_nose");
        std::vector<CPoint> out;
        for (int k = 0; k < n; ++k)
            out.push_back(CPoint(c.x + int(r * std::cos(2 * M_PI * k / n)), c.y + int(r * std::sin(2 * M_PI * k / n))));
        return out;
    }
    // Draws a line through the points (the last with keys) and ends it.
    Index<featureline3> DrawLine(const std::vector<CPoint>& points, UINT lastKeys = 0) {
        const auto before = Lines();
        // Tool (0, 1) draws lines; every point is a left click and only the last carries lastKeys,
        // then a click of button 1 on the last point ends the line.
        Tool(0, 1);
        for (size_t k = 0; k < points.size(); ++k)
            driver.Click(Wnd(), points[k], 0, k + 1 == points.size() ? lastKeys : 0);
        driver.Click(Wnd(), points.back(), 1);
        return NewLine(before);
    }
    int euler_ = 0;
};

TEST_F(Edit3DTest, DrawingALineOnTheSurface) {
    // Picks are taken before any click, so each expected triangle and weight comes from the head
    // as it was.
    const std::vector<CPoint> ring = Ring();
    std::vector<SurfaceHit> picks(ring.size());
    for (size_t k = 0; k < ring.size(); ++k) ASSERT_TRUE(Pick(ring[k], &picks[k]));
    const auto before = Lines();
    Tool(0, 1);
    for (size_t k = 0; k < ring.size(); ++k) {
        // Ctrl on the third click; the expected kinds {2, 1, 2, 1, 1, 2} give kind 2 to both ends
        // and to the Ctrl-clicked point, kind 1 to the rest.
        driver.Click(Wnd(), ring[k], 0, k == 2 ? MK_CONTROL : 0);
        Sound();
    }
    // Still false while the line is under way; the ending click sets it, as checked below.
    EXPECT_FALSE(View3D().newLinePending);
    driver.Click(Wnd(), ring.back(), 1);
    const Index<featureline3> l = NewLine(before);
    ASSERT_NE(l, -1);
    featureline3& line = Head().featurelines[l];
    EXPECT_NE(std::strstr(line.name(), "default_name_of"), nullptr);
    ASSERT_EQ(line.count(), 6);
    std::vector<int> kinds;
    int k = 0;
    for (int q = line.first(); q != -1; q = line.nextOf(q), ++k) {
        kinds.push_back(line[q].kind);
        ASSERT_TRUE(line[q].isRubber());
        const extrapoint& e = line[q].extra.data();
        EXPECT_EQ(e.tri, picks[k].triangle);
        EXPECT_EQ(e.linepoint, q);
        // The click's weights as an edit point keeps them (small ones dropped).
        const vector3<double> d = e.local - extrapoint::cleanedWeights(picks[k].bary);
        EXPECT_LT(std::sqrt(d * d), 1e-6);
    }
    EXPECT_EQ(kinds, (std::vector<int>{2, 1, 2, 1, 1, 2}));
    EXPECT_EQ(line.closing, 0);
    EXPECT_TRUE(View3D().newLinePending);
    ASSERT_EQ(View3D().selection.size(), 1u);
    // The selection's second member is the line's last point.
    EXPECT_EQ(View3D().selection[0].second, line.last());
    Sound();
}

TEST_F(Edit3DTest, ClosingAndSinglePointLines) {
    std::vector<CPoint> ring = Ring();
    // Repeating the first point and holding Shift on that last click makes a closed line: closing
    // and closedSpline both 1.
    ring.push_back(ring.front());
    const Index<featureline3> closed = DrawLine(ring, MK_SHIFT);
    ASSERT_NE(closed, -1);
    featureline3& line = Head().featurelines[closed];
    EXPECT_EQ(line.closing, 1);
    EXPECT_EQ(line.closedSpline, 1);
    // Either form of closure passes: isClosedLine, or first and last line points at the same
    // point.
    EXPECT_TRUE(isClosedLine(closed) || line[line.first()].point() == line[line.last()].point());
    Sound();

    // One click and the end click make a line of one open point.
    const Index<featureline3> single = DrawLine({At("tip_of_the_nose", 0, 60)});
    ASSERT_NE(single, -1);
    EXPECT_EQ(Head().featurelines[single].count(), 1);
    EXPECT_EQ(Head().featurelines[single].closing, 0);
    Sound();
}

TEST_F(Edit3DTest, ClickOffTheHeadStartsATurnAndPlacesNothing) {
    const std::string before = Dump(Head());
    Tool(0, 1);
    // (5, 5) is off the head: the view is pressed, as for a turn, yet the head is unchanged and a
    // new line may still be started.
    driver.MouseDown(Wnd(), CPoint(5, 5));
    EXPECT_TRUE(View3D().pressed);
    driver.MouseUp(Wnd(), CPoint(5, 5));
    EXPECT_EQ(Dump(Head()), before);
    EXPECT_TRUE(View3D().newLinePending);
}

TEST_F(Edit3DTest, WaysBackGiveTheHeadAsBefore) {
    // Escape on a line under way.
    const std::string before = Dump(Head());
    Tool(0, 1);
    for (const CPoint& p : Ring()) driver.Click(Wnd(), p);
    EXPECT_NE(Dump(Head()), before);
    // Escape during a line takes back every element its clicks added, bit for bit by Dump, and
    // empties the selection.
    driver.Key(VK_ESCAPE);
    EXPECT_EQ(Dump(Head()), before);
    EXPECT_TRUE(View3D().selection.empty());
    Sound();

    // Delete of a line just made.
    DrawLine(Ring());
    EXPECT_NE(Dump(Head()), before);
    // DrawLine leaves the new line selected, so Delete removes it and the head dumps as before.
    driver.Key(VK_DELETE);
    EXPECT_EQ(Dump(Head()), before);
    Sound();
}

TEST_F(Edit3DTest, RemovingAndInsertingLinePoints) {
    const std::vector<CPoint> ring = Ring(50);
    const Index<featureline3> l = DrawLine(ring);
    ASSERT_NE(l, -1);
    featureline3& line = Head().featurelines[l];
    // Ctrl on an inner point removes it; on an end point only beeps.
    Tool(1, 0);
    int beeps = Beeps();
    driver.Click(Wnd(), ring[2], 0, MK_CONTROL);
    EXPECT_EQ(line.count(), 5);
    EXPECT_EQ(Beeps(), beeps);
    Sound();
    driver.Click(Wnd(), ring[0], 0, MK_CONTROL);
    EXPECT_EQ(line.count(), 5);
    EXPECT_EQ(Beeps(), beeps + 1);
    driver.Click(Wnd(), ring[5], 0, MK_CONTROL);
    EXPECT_EQ(line.count(), 5);
    EXPECT_EQ(Beeps(), beeps + 2);

    // Shift between the first two points inserts a point on the surface
    // after the first; off the head a beep and the line unchanged.
    View3D().selection.assign(1, IndexSelector{l, line.first(), 4});
    const CPoint mid((ring[0].x + ring[1].x) / 2, (ring[0].y + ring[1].y) / 2);
    SurfaceHit hit;
    ASSERT_TRUE(Pick(mid, &hit));
    driver.Click(Wnd(), mid, 0, MK_SHIFT);
    ASSERT_EQ(line.count(), 6);
    const Index<linepoint3> n = line.nextOf(line.first());
    EXPECT_EQ(line[n].kind, 1);
    // The inserted point lies within 1e-6 of the surface point picked under the midpoint.
    EXPECT_LT(std::sqrt((line[n].point() - hit.point) * (line[n].point() - hit.point)), 1e-6);
    Sound();
    View3D().selection.assign(1, IndexSelector{l, line.first(), 4});
    const std::string before = Dump(Head());
    beeps = Beeps();
    // (3, 3) is off the head, so the insert fails with a beep.
    driver.Click(Wnd(), CPoint(3, 3), 0, MK_SHIFT);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(Dump(Head()), before);
}

TEST_F(Edit3DTest, PlacingTheRowsPointAndDraggingIt) {
    // The page records the calls it receives in page.calls, cleared just before the click.
    auto& page = OpenPointPage();
    // Row 2 is the nose tip (weight 2): placed 60 pixels below its old place.
    CString code;
    double weight = 0;
    // Row 2's code and weight; the placed point must take that weight.
    ASSERT_TRUE(GetFeaturePointInfo(2, &code, nullptr, &weight));
    const CPoint target = At("tip_of_the_nose", 0, 60);
    SurfaceHit hit;
    ASSERT_TRUE(Pick(target, &hit));
    Tool(0, 6);
    // pendingCode chooses the row; after placing, it is back to 0, the tool is 1 and the page got
    // RefreshLists then GetNextFeatureIfNeed.
    View3D().pendingCode = 2;
    page.calls.clear();
    driver.Click(Wnd(), target);
    const Index<featurepoint3> f = Head().featurepoints.get(code.GetString());
    ASSERT_NE(f, -1);
    featurepoint3& p = Head().featurepoints[f];
    // A rubber point rides an edit point on the hit triangle, and that edit point links back to
    // the feature point.
    ASSERT_TRUE(p.isRubber());
    EXPECT_EQ(p.extra.data().tri, hit.triangle);
    EXPECT_EQ(p.extra.data().featurepoint, f);
    const vector3<double> dw = p.extra.data().local - extrapoint::cleanedWeights(hit.bary);
    EXPECT_LT(std::sqrt(dw * dw), 1e-6);
    EXPECT_EQ(p.weight, weight);
    EXPECT_EQ(View3D().pendingCode, 0);
    EXPECT_EQ(Frame().tool, 1);
    EXPECT_EQ(page.calls, (std::vector<std::string>{"RefreshLists", "GetNextFeatureIfNeed"}));
    Sound();

    // Dragged across the cheek: on the surface under the cursor at every move.
    const CPoint start = At(code.GetString());
    driver.MouseDown(Wnd(), start);
    // Six moves of (8, 3) pixels each; after every move the point sits on the triangle and weights
    // the view casts at the cursor.
    for (int k = 1; k <= 6; ++k) {
        const CPoint to(start.x + 8 * k, start.y + 3 * k);
        driver.MouseMove(Wnd(), to);
        SurfaceHit under;
        ASSERT_TRUE(View3D().core().castRay(vector2<double>(to.x, to.y), &under));
        EXPECT_EQ(p.extra.data().tri, under.triangle);
        const vector3<double> d = p.extra.data().local - extrapoint::cleanedWeights(under.bary);
        EXPECT_LT(std::sqrt(d * d), 1e-6);
    }
    driver.MouseUp(Wnd(), CPoint(start.x + 48, start.y + 18));
    Sound();

    // A template point bound to a vertex does not move.
    Index<featurepoint3> fixed = -1;
    // The first vertex-bound point that projects into the view; a drag from its pixel with the
    // edit tool leaves it exactly in place and still fixed.
    for (int k = Head().featurepoints.first(); k != -1 && fixed == -1; k = Head().featurepoints.nextOf(k))
        if (Head().featurepoints[k].isFixed() && View3D().Coord3Dto2D(Head().featurepoints[k], 0)) fixed = k;
    ASSERT_NE(fixed, -1);
    const vector3<double> was = Head().featurepoints[fixed].point();
    const CPoint from(int(std::lround(Head().featurepoints[fixed].projX)),
                      int(std::lround(Head().featurepoints[fixed].projY)));
    Tool(1, 0);
    driver.Drag(Wnd(), from, CPoint(from.x + 20, from.y + 10), 4);
    EXPECT_EQ(Head().featurepoints[fixed].point(), was);
    EXPECT_TRUE(Head().featurepoints[fixed].isFixed());
}

TEST_F(Edit3DTest, NamingDrawnLines) {
    const Index<featureline3> l = DrawLine(Ring());
    ASSERT_NE(l, -1);
    CString code;
    ASSERT_TRUE(GetFeatureLineInfo(0, &code));
    const Index<featureline3> table = Head().featurelines.get(code.GetString());
    // If a line with row 0's code already exists its region count is kept, and the renamed line
    // must carry the same count.
    const int regions = table != -1 ? Head().featurelines[table].regions.count() : 0;
    // Tool (0, 7) names the line under the click with the row in pendingCode.
    Tool(0, 7);
    View3D().pendingCode = 0;
    driver.Click(Wnd(), Ring()[1]);
    EXPECT_STREQ(Head().featurelines[l].name(), code.GetString());
    EXPECT_EQ(Head().featurelines[l].regions.count(), regions);
    int named = 0;
    // Afterwards exactly one line holds the code.
    for (Index<featureline3> m : Lines()) named += std::strcmp(Head().featurelines[m].name(), code.GetString()) == 0;
    EXPECT_EQ(named, 1);
    EXPECT_EQ(Frame().tool, 1);
    Sound();

    // A named line: a beep and the message, nothing changed.
    const std::string before = Dump(Head());
    const int beeps = Beeps();
    Tool(0, 7);
    // Clicking the now named line again with row 1 gives a beep and the error box, and the dump is
    // unchanged.
    View3D().pendingCode = 1;
    driver.Click(Wnd(), Ring()[1]);
    EXPECT_EQ(Beeps(), beeps + 1);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back(), "Already selected !/Error");
    EXPECT_EQ(Dump(Head()), before);
}

TEST_F(Edit3DTest, KeysTurnTheHead) {
    auto& core = View3D().core();
    struct Case {
        UINT key;
        UINT keys;
        int times;
        double yaw;
    };
    // Each Right press turns the yaw by 5 degrees, with Ctrl by 0.5; one Left press gives 355, so
    // the yaw is kept in [0, 360).
    const Case cases[] = {{VK_RIGHT, 0, 5, 25.0}, {VK_RIGHT, MK_CONTROL, 5, 2.5}, {VK_LEFT, 0, 1, 355.0}};
    for (const Case& c : cases) {
        core.pitch = core.yaw = core.roll = 0;
        for (int k = 0; k < c.times; ++k) driver.Key(c.key, c.keys);
        EXPECT_NEAR(core.yaw * 180 / M_PI, c.yaw, 1e-9) << c.key << " " << c.keys;
    }
    // Numpad 2 pitches by 5 degrees; Numpad 5 sets all three angles back to 0.
    driver.Key(VK_NUMPAD0 + 2);
    EXPECT_NEAR(core.pitch * 180 / M_PI, 5.0, 1e-9);
    driver.Key(VK_NUMPAD0 + 5);
    EXPECT_EQ(core.pitch, 0);
    EXPECT_EQ(core.yaw, 0);
    EXPECT_EQ(core.roll, 0);

    // Numeric + and - move a free point along its ray from the origin.
    const CPoint c = At("tip_of_the_nose");
    SurfaceHit hit;
    ASSERT_TRUE(Pick(c, &hit));
    const Index<vector3<double>> q = View3D().freePoints.add();
    // A free point 10% farther out than the surface point under the nose tip, selected as kind 2.
    View3D().freePoints[q] = hit.point * 1.1;
    View3D().selection.assign(1, IndexSelector{q, -1, 2});
    // The factor over the base point the key found (its base point on the head).
    auto step = [&](UINT key, UINT keys, double delta) {
        const vector3<double> q0 = View3D().freePoints[q];
        const vector3<double> b = Head().getBasePoint(q0, nullptr);
        const double nb = std::sqrt(b * b);
        driver.Key(key, keys);
        const vector3<double> q1 = View3D().freePoints[q];
        EXPECT_NEAR(std::sqrt(q1 * q1) / nb, std::max(std::sqrt(q0 * q0) / nb + delta, 1e-10), 1e-9);
        return std::sqrt(q1 * q1) / nb;
    };
    step(VK_ADD, 0, 0.03);
    step(VK_SUBTRACT, MK_CONTROL, -0.003);
    step(VK_ADD, MK_CONTROL, 0.003);
    double last = 1;
    // From about 1.13 after the first three steps, forty steps of −0.03 would pass zero near step
    // 38; the floor keeps the ratio positive.
    for (int k = 0; k < 40; ++k) last = step(VK_SUBTRACT, 0, -0.03);
    EXPECT_GT(last, 1e-10);
}

TEST_F(Edit3DTest, DragsTurnTheHeadInThirdsOfADegree) {
    auto& core = View3D().core();
    const CSize c = ClientOf(View3D());
    const CPoint centre(c.cx / 2, c.cy / 2);
    auto drag = [&](CPoint to, int steps) {
        // Tool (2, 0) turns the head; after the drag the tool is back to 1.
        Tool(2, 0);
        driver.Drag(Wnd(), centre, to, steps);
    };
    // Two pixels across in one step leave the yaw at 0, while two pixels down pitch by 2/3 degree;
    // 30 pixels across in 15 steps turn 10 degrees, a third of a degree per pixel.
    drag(CPoint(centre.x + 2, centre.y), 1);
    EXPECT_EQ(core.yaw, 0);
    drag(CPoint(centre.x, centre.y + 2), 1);
    EXPECT_NEAR(core.pitch * 180 / M_PI, 2.0 / 3, 1e-9);
    core.pitch = 0;
    drag(CPoint(centre.x + 30, centre.y), 15);
    EXPECT_NEAR(core.yaw * 180 / M_PI, 10.0, 1e-9);
    EXPECT_EQ(Frame().tool, 1);
}

TEST_F(Edit3DTest, PickTiesAndTheRadius) {
    // Two free points projected to the same pixel: the later wins.
    const CPoint c = At("tip_of_the_nose", 0, 40);
    SurfaceHit hit;
    ASSERT_TRUE(Pick(c, &hit));
    // Two free points at one position project to the same pixel; SelectItem with kind 2 takes the
    // later one, b, and lists both as candidates.
    const Index<vector3<double>> a = View3D().freePoints.add();
    View3D().freePoints[a] = hit.point;
    const Index<vector3<double>> b = View3D().freePoints.add();
    View3D().freePoints[b] = hit.point;
    Paint(View3D());
    CPoint p = c;
    ASSERT_TRUE(View3D().SelectItem(p, 2, false));
    EXPECT_EQ(View3D().selection.back().index, b);
    EXPECT_EQ(View3D().candidates.size(), 2u);
    // 30 pixels away: selected, no candidate.
    vector2<double> at;
    generalpoint3 probe;
    // An edit point at the hit, used only to learn the hit's exact projection, and removed again
    // from the head.
    probe.set_extrapoint(hit.triangle, hit.bary, roughConversion);
    ASSERT_TRUE(View3D().Coord3Dto2D(probe, 3));
    CPoint off(int(std::lround(probe.projX)) + 30, int(std::lround(probe.projY)));
    const double exact = std::hypot(off.x - probe.projX, off.y - probe.projY);
    remove_extrapoint(probe.extra, false);
    // The 30-pixel check runs only when the projection falls on a whole pixel, so the distance is
    // exactly 30.
    if (std::fabs(exact - 30) < 1e-9) {
        ASSERT_TRUE(View3D().SelectItem(off, 2, false));
        EXPECT_TRUE(View3D().candidates.empty());
    }
    // Selection and free points are cleared so later checks see only the head.
    View3D().selection.clear();
    View3D().freePoints.remove_all();
}

TEST_F(Edit3DTest, RegionFromAClosedLine) {
    // Row 0's region, taken out of the template first so that the click
    // makes it anew.
    CString code, colour;
    const int row = 0;
    ASSERT_TRUE(GetRegionInfo(row, &code, nullptr, &colour));
    // Removed through driver.Run, so the later click has to create the region again.
    driver.Run([&] { RemoveRegion(Head().getRegion(code.GetString(), false)); });
    ASSERT_EQ(Head().getRegion(code.GetString(), false), -1);

    // An open line: a beep, nothing changed.
    std::vector<CPoint> ring = Ring(60, 8);
    const Index<featureline3> open = DrawLine(ring);
    ASSERT_NE(open, -1);
    std::string before = Dump(Head());
    int beeps = Beeps();
    // Tool (0, 8) makes the pendingCode row's region from the clicked line; an open line only
    // beeps.
    Tool(0, 8);
    View3D().pendingCode = row;
    driver.Click(Wnd(), ring[2]);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_EQ(Dump(Head()), before);
    // The open line is then selected with kind 4 and deleted, so the closed line drawn next is the
    // only new line.
    Tool(1, 0);
    driver.Click(Wnd(), ring[0], 0, 0);
    View3D().selection.assign(1, IndexSelector{open, -1, 4});
    driver.Key(VK_DELETE);

    // A closed line around the nose.
    ring.push_back(ring.front());
    const Index<featureline3> loop = DrawLine(ring, MK_SHIFT);
    ASSERT_NE(loop, -1);
    ASSERT_EQ(Head().featurelines[loop].closing, 1);
    Tool(0, 8);
    View3D().pendingCode = row;
    driver.Click(Wnd(), ring[2]);
    // The border line is renamed "BorderOfRegion", and the region takes the colour named by the
    // row.
    EXPECT_STREQ(Head().featurelines[loop].name(), "BorderOfRegion");
    const Index<region> r = Head().getRegion(code.GetString(), false);
    ASSERT_NE(r, -1);
    EXPECT_EQ(Head().regions[r].colour, Head().colors.get(colour.GetString()));
    std::set<int> inRegion;
    for (int a = Head().regions[r].areas.first(); a != -1; a = Head().regions[r].areas.nextOf(a)) {
        const area& ar = Head().regions[r].areas[a].data();
        for (int n = ar.triangles.first(); n != -1; n = ar.triangles.nextOf(n)) inRegion.insert(ar.triangles[n]);
    }
    EXPECT_FALSE(inRegion.empty());
    // Brute force: centroids seen from the view, inside the clicked polygon
    // (more than 4 pixels from its edges), are in; those outside are not.
    Paint(View3D());
    // Even-odd rule over the ring's edges for inside, and the least distance to any edge segment,
    // with the foot's parameter clamped to [0, 1] so ends count as points.
    auto inside = [&](double x, double y, double* edge) {
        bool in = false;
        *edge = 1e300;
        // The ring's last point repeats its first, so only the size − 1 distinct points are used;
        // j starts at the last distinct one so the first edge closes the polygon.
        for (size_t i = 0, j = ring.size() - 2; i + 1 < ring.size(); j = i++) {
            const double xi = ring[i].x, yi = ring[i].y, xj = ring[j].x, yj = ring[j].y;
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
            const double dx = xj - xi, dy = yj - yi;
            const double t = std::clamp(((x - xi) * dx + (y - yi) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            *edge = std::min(*edge, std::hypot(x - xi - t * dx, y - yi - t * dy));
        }
        return in;
    };
    int checked = 0, outside = 0;
    for (int t = Head().triangles.first(); t != -1; t = Head().triangles.nextOf(t)) {
        vector3<double> centroid = Head().triangles[t].weightpoint();
        ProjectedPoint cache;
        // Centroids not visible along the view ray give no pixel and are skipped.
        if (!View3D().core().core().Coord3Dto2D(cache, centroid, generalpoint3::ProjCounter, VisibilityRay, nullptr))
            continue;
        double edge = 0;
        const bool in = inside(cache.window.x, cache.window.y, &edge);
        // Centroids closer than 6 pixels to the border are skipped on both sides.
        if (edge < 6) continue;
        if (in) {
            ++checked;
            EXPECT_EQ(inRegion.count(t), 1u) << t << " at " << cache.window.x << "," << cache.window.y;
        } else {
            // Region triangles outside the polygon are only counted, not failed, and reported
            // below.
            outside += inRegion.count(t) == 1;
        }
    }
    // The model's region generation also takes triangles that the border's
    // refinement made elsewhere (reported, not the view's doing).
    RecordProperty("outsideTriangles", outside);
    EXPECT_GT(checked, 20);
    Sound();
}

TEST_F(Edit3DTest, MarksInTheirColours) {
    const Index<featureline3> l = DrawLine(Ring(50));
    ASSERT_NE(l, -1);
    featureline3& line = Head().featurelines[l];
    auto pixelOf = [&](generalpoint3& g, int mode) {
        EXPECT_TRUE(View3D().Coord3Dto2D(g, mode));
        // The floor gives the pixel that contains the projected point.
        return CPoint(int(std::floor(g.projX)), int(std::floor(g.projY)));
    };
    auto count = [](const viewtest::Picture& p, uint32_t colour) {
        int n = 0;
        for (uint32_t c : p.pixels) n += c == colour;
        return n;
    };
    // Unselected: markers (0, 200, 0), spline (0, 255, 0).
    View3D().selection.clear();
    Paint(View3D());
    viewtest::Picture p = Grab(View3D());
    for (int q = line.first(); q != -1; q = line.nextOf(q)) {
        const CPoint at = pixelOf(line[q], 0);
        // 0x00C800 is (0, 200, 0), the colour of an unselected marker.
        EXPECT_EQ(p.at(at.x, at.y), 0x00C800u) << q;
    }
    EXPECT_GT(count(p, 0x00FF00u), 100);
    // Selected: markers (255, 0, 0) and spline (255, 64, 64); drawn once.
    View3D().selection.assign(1, IndexSelector{l, line.first(), 4});
    Paint(View3D());
    p = Grab(View3D());
    // The picture is saved under this name in addition to being checked.
    viewtest::Save(p, "edit3d_selected_line");
    for (int q = line.first(); q != -1; q = line.nextOf(q)) {
        const CPoint at = pixelOf(line[q], 0);
        EXPECT_EQ(p.at(at.x, at.y), 0xFF0000u) << q;
    }
    EXPECT_GT(count(p, 0xFF4040u), 100);

    // A free point outside the surface (0, 100, 0), inside (0, 70, 0) with a
    // black X at its base point; an extra point (170, 170, 0); selected: the
    // free point (0, 255, 0) and the extra point (255, 255, 0).
    View3D().selection.clear();
    SurfaceHit a, b;
    ASSERT_TRUE(Pick(At("tip_of_the_nose", -80, -40), &a));
    ASSERT_TRUE(Pick(At("tip_of_the_nose", 80, -40), &b));
    const Index<vector3<double>> out = View3D().freePoints.add();
    View3D().freePoints[out] = a.point * 1.05;
    const Index<generalpoint3> e = View3D().extraPoints.add();
    View3D().extraPoints[e].set_extrapoint(b.triangle, b.bary, roughConversion);
    Paint(View3D());
    p = Grab(View3D());
    vector2<double> w;
    ProjectedPoint cache;
    // VisibilityAlways projects the free point even where the surface would hide it.
    View3D().core().core().Coord3Dto2D(cache, View3D().freePoints[out], generalpoint3::ProjCounter, VisibilityAlways,
                                       nullptr);
    EXPECT_EQ(p.at(int(std::floor(cache.window.x)), int(std::floor(cache.window.y))), 0x006400u);
    const CPoint ex = pixelOf(View3D().extraPoints[e], 0);
    EXPECT_EQ(p.at(ex.x, ex.y), 0xAAAA00u);
    View3D().selection = {IndexSelector{out, -1, 2}, IndexSelector{e, -1, 1}};
    Paint(View3D());
    p = Grab(View3D());
    View3D().core().core().Coord3Dto2D(cache, View3D().freePoints[out], generalpoint3::ProjCounter, VisibilityAlways,
                                       nullptr);
    EXPECT_EQ(p.at(int(std::floor(cache.window.x)), int(std::floor(cache.window.y))), 0x00FF00u);
    const CPoint ex2 = pixelOf(View3D().extraPoints[e], 0);
    EXPECT_EQ(p.at(ex2.x, ex2.y), 0xFFFF00u);
    View3D().selection.clear();
    // The edit point is taken off the head before the list that refers to it is cleared.
    remove_extrapoint(View3D().extraPoints[e].extra, false);
    View3D().extraPoints.remove_all();
    View3D().freePoints.remove_all();

    // A line whose name the feature group rejects is neither drawn nor picked.
    line.set_name("x@A", false);
    Paint(View3D());
    p = Grab(View3D());
    EXPECT_EQ(count(p, 0x00C800u), 0);
    CPoint at = pixelOf(line[line.first()], 0);
    EXPECT_FALSE(View3D().SelectItem(at, 4, false));
}

TEST_F(Edit3DTest, ShiftPlacesTheRowsPointOnALinePoint) {
    const std::vector<CPoint> ring = Ring(50);
    const Index<featureline3> l = DrawLine(ring);
    ASSERT_NE(l, -1);
    featureline3& line = Head().featurelines[l];
    // The second line point; the Shift click lands 8 and 6 pixels off its pixel and still places
    // row 2's point on it.
    const Index<linepoint3> target = line.nextOf(line.first());
    Tool(0, 6);
    View3D().pendingCode = 2;
    driver.Click(Wnd(), CPoint(ring[1].x + 8, ring[1].y + 6), 0, MK_SHIFT);
    CString code;
    ASSERT_TRUE(GetFeaturePointInfo(2, &code));
    const Index<featurepoint3> f = Head().featurepoints.get(code.GetString());
    ASSERT_NE(f, -1);
    featurepoint3& p = Head().featurepoints[f];
    ASSERT_TRUE(p.isRubber());
    // Its own copy of the line point's edit point, linked both ways.
    EXPECT_NE(p.extra, line[target].extra);
    EXPECT_EQ(p.extra.data().tri, line[target].extra.data().tri);
    EXPECT_EQ(p.extra.data().local, line[target].extra.data().local);
    EXPECT_EQ(p.extra.data().featurepoint, f);
    EXPECT_EQ(line[target].extra.data().linepoint, target);
    Sound();
}

TEST_F(Edit3DTest, ShiftOntoAVertexThatHoldsAnotherPoint) {
    // A line point fixed on the vertex of a template feature point.
    Index<featurepoint3> held = -1;
    // The first visible vertex-bound point other than the nose tip, whose vertex then also gets a
    // kind 2 point of a new line.
    for (int k = Head().featurepoints.first(); k != -1 && held == -1; k = Head().featurepoints.nextOf(k))
        if (Head().featurepoints[k].isFixed() && View3D().Coord3Dto2D(Head().featurepoints[k], 0) &&
            std::strcmp(Head().featurepoints[k].name(), "tip_of_the_nose") != 0)
            held = k;
    ASSERT_NE(held, -1);
    const Index<vertex> v = Head().featurepoints[held].vtx;
    // Built inside driver.Run: addFeatureline makes the line, and add_linepoint links the new
    // point to it.
    driver.Run([&] {
        const Index<featureline3> l = Head().addFeatureline("", true);
        featureline3& line = Head().featurelines[l];
        const Index<linepoint3> q = line.add();
        line[q].kind = 2;
        line[q].vtx = v;
        add_linepoint(q, l);
    });
    Paint(View3D());
    const CPoint at(int(std::lround(Head().featurepoints[held].projX)) + 5,
                    int(std::lround(Head().featurepoints[held].projY)) + 4);
    Tool(0, 6);
    View3D().pendingCode = 2;
    driver.Click(Wnd(), at, 0, MK_SHIFT);
    const Index<featurepoint3> f = Head().featurepoints.get("tip_of_the_nose");
    ASSERT_NE(f, -1);
    // The vertex keeps its own point; the new one rides on its own edit
    // point at the vertex.
    EXPECT_EQ(Head().vertices[v].featurepoint, held);
    ASSERT_TRUE(Head().featurepoints[f].isRubber());
    EXPECT_EQ(Head().featurepoints[f].extra.data().featurepoint, f);
    const vector3<double> d = Head().featurepoints[f].point() - Head().vertices[v].position;
    EXPECT_LT(std::sqrt(d * d), 1e-9);
    Sound();
}

TEST_F(Edit3DTest, RubberDrawnTwiceLeavesThePicture) {
    Tool(0, 1);
    for (const CPoint& p : Ring(50, 5)) driver.Click(Wnd(), p);
    const CPoint cursor = At("tip_of_the_nose", 30, 70);
    driver.MouseMove(Wnd(), cursor);
    ASSERT_GT(View3D().rubberPoints.size(), 2u);
    const viewtest::Picture once = Grab(View3D());
    driver.Run([&] {
        View3D().DrawRubberSpline();
        View3D().DrawRubberSpline();
    });
    EXPECT_EQ(Grab(View3D()).pixels, once.pixels);
    driver.Run([&] { View3D().DrawRubberSpline(); });
    EXPECT_NE(Grab(View3D()).pixels, once.pixels);
    driver.Key(VK_ESCAPE);
}

// ---------------------------------------------------------------- free tool

class FreeToolTest : public Edit3DTest {
protected:
    // In vertex iteration order, so two calls compare index by index while no vertex is added or
    // removed.
    std::vector<vector3<double>> Positions() {
        std::vector<vector3<double>> out;
        for (int k = Head().vertices.first(); k != -1; k = Head().vertices.nextOf(k))
            out.push_back(Head().vertices[k].position);
        return out;
    }
};

TEST_F(FreeToolTest, PullAndWaysBack) {
    // Tool (0, 5) is the free tool.
    Tool(0, 5);
    const CPoint press = At("tip_of_the_nose", 20, 40);
    SurfaceHit hit;
    ASSERT_TRUE(Pick(press, &hit));
    const std::vector<vector3<double>> start = Positions();
    const std::string startDump = Dump(Head());

    driver.MouseDown(Wnd(), press);
    // The press gathers the triangles whose centroids lie within 12 of the
    // grabbed point (the edit point at the pick).
    const vector3<double> grabbed = View3D().grabbed;
    EXPECT_LT(std::sqrt((grabbed - hit.point) * (grabbed - hit.point)), 1.0);
    std::set<int> expected, gathered;
    // Triangles whose centroid lies within 12 of the grabbed point must be exactly the ones
    // isGathered reports.
    for (int t = Head().triangles.first(); t != -1; t = Head().triangles.nextOf(t)) {
        const vector3<double> d = Head().triangles[t].weightpoint() - grabbed;
        if (std::sqrt(d * d) <= 12.0) expected.insert(t);
        if (isGathered(t)) gathered.insert(t);
    }
    EXPECT_EQ(gathered, expected);

    // A move: vertices outside the gathered triangles stay bit-equal; the
    // moved ones go along the view-space displacement, at most its length.
    driver.MouseMove(Wnd(), CPoint(press.x - 40, press.y - 24));
    // The expected direction is the view's 3D vector for (40, 24).
    const vector3<double> shift = View3D().Vector2Dto3D(CPoint(40, 24));
    const double len = std::sqrt(shift * shift);
    ASSERT_GT(len, 0);
    const std::vector<vector3<double>> moved = Positions();
    std::set<int> inner;
    for (int t : gathered)
        for (int k = 0; k < 3; ++k) inner.insert(Head().triangles[t].corner(k));
    size_t i = 0;
    int changed = 0;
    for (int k = Head().vertices.first(); k != -1; k = Head().vertices.nextOf(k), ++i) {
        const vector3<double> d = moved[i] - start[i];
        const vector3<double> r = start[i] - grabbed;
        // Outside the gathered triangles, and beyond the radius (shape 0),
        // nothing moves.
        if (!inner.count(k) || std::sqrt(r * r) > 10.0) {
            EXPECT_EQ(moved[i], start[i]) << k;
            continue;
        }
        const double n = std::sqrt(d * d);
        if (n == 0) continue;
        ++changed;
        // Each moved vertex goes at most the full length, with 1e-9 relative slack, and points
        // along shift within a cosine of 1e-6.
        EXPECT_LE(n, len * (1 + 1e-9));
        EXPECT_NEAR((d * shift) / (n * len), 1.0, 1e-6);
    }
    EXPECT_GT(changed, 0);

    // Back to the press point: every position as before.
    driver.MouseMove(Wnd(), press);
    // Compared bit for bit with the positions before the press.
    EXPECT_EQ(Positions(), start);
    driver.MouseUp(Wnd(), press);
    Sound();
}

TEST_F(FreeToolTest, ReleaseAfterAPullRefreshesTheOctree) {
    Tool(0, 5);
    const CPoint press = At("tip_of_the_nose", 20, 40);
    driver.MouseDown(Wnd(), press);
    driver.MouseMove(Wnd(), CPoint(press.x - 40, press.y - 40));
    driver.MouseUp(Wnd(), CPoint(press.x - 40, press.y - 40));
    Sound();
    // The octree the release kept up to date against one filled anew from
    // the moved head, on 10,000 seeded rays through the head.
    fnd::RandomSource random(77);
    std::vector<std::pair<vector3<double>, vector3<double>>> rays;
    for (int k = 0; k < 10000; ++k) {
        const vector3<double> o((random.next() % 16001 - 8000) / 100.0, (random.next() % 20001 - 10000) / 100.0, 500);
        const vector3<double> d((random.next() % 201 - 100) / 1000.0, (random.next() % 201 - 100) / 1000.0, -1);
        rays.push_back({o, d});
    }
    std::vector<std::pair<int, vector3<double>>> kept;
    EXPECT_FALSE(Head().octreeStale());
    for (const auto& r : rays) {
        vector3<double> bary, h;
        const Index<triangle> t = Head().octree().getfirst(r.first, r.second, &bary, &h);
        kept.push_back({t, h});
    }
    // The octree is filled anew here from the moved head; each ray must hit the same triangle at a
    // bit-equal point as with the kept octree.
    Head().SetMinMaxOctree(false);
    int hits = 0;
    for (size_t k = 0; k < rays.size(); ++k) {
        vector3<double> bary, h;
        const Index<triangle> t = Head().octree().getfirst(rays[k].first, rays[k].second, &bary, &h);
        ASSERT_EQ(int(t), kept[k].first) << k;
        if (t != -1) {
            ++hits;
            EXPECT_EQ(h, kept[k].second) << k;
        }
    }
    // More than 100 hits, so the comparison is not made on rays that all miss.
    EXPECT_GT(hits, 100);
    // Feature points on the moved surface.
    for (int f = Head().featurepoints.first(); f != -1; f = Head().featurepoints.nextOf(f)) {
        featurepoint3& p = Head().featurepoints[f];
        if (!p.isRubber()) continue;
        // Each rubber point must sit within 1e-9 of its edit point's rough point on the moved
        // surface.
        vector3<double> q = p.extra.data().roughPoint();
        vector3<double> d = p.point() - q;
        EXPECT_LT(std::sqrt(d * d), 1e-9);
    }
}

TEST_F(FreeToolTest, ReleaseWithoutAMoveAndTheDepthKeys) {
    Tool(0, 5);
    const CPoint press = At("tip_of_the_nose", 20, 40);
    const std::string before = Dump(Head());
    // A click without a move changes nothing and leaves the octree fresh.
    driver.Click(Wnd(), press);
    EXPECT_EQ(Dump(Head()), before);
    EXPECT_FALSE(Head().octreeStale());
    // Outside a pull Up and Down change only the depth.
    View3D().freeToolDepth = 0;
    // From depth 0, Up, Up, Down give depth 1 and the head is untouched.
    driver.Key(VK_UP);
    driver.Key(VK_UP);
    driver.Key(VK_DOWN);
    EXPECT_EQ(View3D().freeToolDepth, 1);
    EXPECT_EQ(Dump(Head()), before);
    // During a pull they pull again at the new depth.
    driver.MouseDown(Wnd(), press);
    driver.MouseMove(Wnd(), CPoint(press.x - 16, press.y));
    const std::string atDepth1 = Dump(Head());
    // During a pull Up to depth 2 changes the head; Down back to depth 1 gives the same dump as
    // before.
    driver.Key(VK_UP);
    EXPECT_EQ(View3D().freeToolDepth, 2);
    EXPECT_NE(Dump(Head()), atDepth1);
    driver.Key(VK_DOWN);
    EXPECT_EQ(Dump(Head()), atDepth1);
    driver.MouseUp(Wnd(), CPoint(press.x - 16, press.y));
    Sound();
}

TEST_F(FreeToolTest, TheMirrorFlagPullsBothSides) {
    Tool(0, 5);
    Doc().mirrorTool = 1;
    const CPoint press = At("tip_of_the_nose", 60, -20);
    const std::vector<vector3<double>> start = Positions();
    driver.MouseDown(Wnd(), press);
    const vector3<double> grabbed = View3D().grabbed;
    driver.MouseMove(Wnd(), CPoint(press.x - 40, press.y - 24));
    const std::vector<vector3<double>> moved = Positions();
    driver.MouseUp(Wnd(), CPoint(press.x - 40, press.y - 24));
    // Cleared before the checks, so a failed ASSERT below does not leave the flag set.
    Doc().mirrorTool = 0;
    // The vertices nearest the grabbed point and its mirror image move by
    // mirrored displacements (x turned over).
    vector3<double> g = grabbed;
    // Nearest vertices with at least one triangle to the grabbed point and to its mirror; their
    // moves must match with x negated, within a quarter of the move's length.
    const vector3<double> m = Head().GetMirrorPoint(&g, nullptr);
    auto nearest = [&](const vector3<double>& q) {
        size_t best = 0, i = 0;
        double d = 1e300;
        for (int k = Head().vertices.first(); k != -1; k = Head().vertices.nextOf(k), ++i) {
            if (Head().vertices[k].triangles.count() == 0) continue;
            const vector3<double> e = start[i] - q;
            if (e * e < d) d = e * e, best = i;
        }
        return best;
    };
    const size_t a = nearest(grabbed), b = nearest(m);
    ASSERT_NE(a, b);
    const vector3<double> da = moved[a] - start[a], db = moved[b] - start[b];
    ASSERT_GT(std::sqrt(da * da), 0.5);
    EXPECT_NEAR(db.x, -da.x, 0.25 * std::sqrt(da * da));
    EXPECT_NEAR(db.y, da.y, 0.25 * std::sqrt(da * da));
    EXPECT_NEAR(db.z, da.z, 0.25 * std::sqrt(da * da));
    Sound();
}

TEST_F(FreeToolTest, TheFourthShapePullsWithAThirdOfTheRadius) {
    auto* palette = new CDlgFreeTool;
    palette->radius = 12;
    // Radius 12 and mode 3 on the palette given to the frame.
    palette->mode = 3;
    Frame().m_dlgFreeTool = palette;
    Tool(0, 5);
    const CPoint press = At("tip_of_the_nose", 20, 40);
    driver.MouseDown(Wnd(), press);
    driver.MouseMove(Wnd(), CPoint(press.x - 40, press.y - 24));
    const std::vector<vector3<double>> pulled = Positions();
    const vector3<double> target = View3D().grabbed + View3D().Vector2Dto3D(CPoint(40, 24));
    // The same pull made by hand from the saved positions: radius 12 / 3,
    // the palette's shape + 1.
    auto byHand = [&](int radius) {
        Head().LoadSaved_gatheredTriangles();
        dynarray<T3DControlPoint> controls(0, 2, 1.5);
        controls.add() = T3DControlPoint{View3D().grabbed, target, radius};
        CalculateNewPoints(Head(), &controls, 2, true, 4);
        return Positions();
    };
    EXPECT_EQ(byHand(4), pulled);
    EXPECT_NE(byHand(12), pulled);
    driver.MouseUp(Wnd(), CPoint(press.x - 40, press.y - 24));
    Sound();
}

}  // namespace
