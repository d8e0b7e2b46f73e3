// The feature-point page over the real views: which point it asks and how,
// the points it places itself, its flashing marker, its buttons and its
// four layouts.

#include <gtest/gtest.h>

#include "model/octree.h"
#include "model/topology.h"
#include "seams/workflow.h"
#include "tests/app/flow_fixture.h"

namespace {

struct Row {
    std::string code, name;
    int kind = 0, px = 0, py = 0;
    double weight = 0;
};

// Reads the table by index, starting at 0, until GetFeaturePointInfo returns false, so the rows
// come out in table order. The CString and int locals are reused for every row, and each row's
// values are copied into a new Row.
std::vector<Row> table() {
    std::vector<Row> rows;
    CString code, name;
    int kind = 0, px = 0, py = 0;
    double weight = 0;
    for (int n = 0; GetFeaturePointInfo(n, &code, nullptr, &weight, &kind, &px, &py, nullptr, nullptr, &name); ++n)
        rows.push_back({std::string(code.View()), std::string(name.View()), kind, px, py, weight});
    return rows;
}

}  // namespace

// Each test starts the program with the 2D photo view shown alone at 1600 x 900. The helpers load
// a made-up photo, read the page's hint text and reach the page object through the frame.
class PointPageTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // An ASSERT in SetUp ends the test before its body runs if the program does not start.
        ASSERT_TRUE(StartProgram());
        ShowAlone(Orig2D(), 1600, 900);
    }
    bool Load() {
        // MakePhoto gives an empty path when it fails. That path is checked before LoadPhoto, so
        // Load returns false instead of loading nothing.
        const std::string photo = MakePhoto(600, 800);
        return !photo.empty() && LoadPhoto(photo, StartChoices{});
    }
    // The hint is the text of control 1140 on the IDD_FEATURES2 page, as the headless driver reads
    // it.
    std::string Hint() { return brv::HeadlessDriver::Inspect(Control(Page(IDD_FEATURES2), 1140)).text; }
    // The frame's pointDialog is dereferenced without a check, so this is only usable after a
    // photo has been loaded and the page exists.
    CDlgFeatures2& PointPage() { return *Frame().pointDialog; }
};

TEST_F(PointPageTest, AsksTheMainPointsThenPlacesTheRest) {
    ASSERT_TRUE(Load());
    // The marks are taken once after loading. They are photo positions keyed by point code, and
    // the clicks below aim at them.
    const auto marks = Marks();
    const std::vector<Row> rows = table();
    std::vector<const Row*> mains;
    // A main point is a row of kind 3 that GoodInfoCode accepts with first argument 0. Exactly
    // three such rows must exist.
    for (const Row& r : rows)
        if (r.kind == 3 && GoodInfoCode(0, CString(r.code.c_str()))) mains.push_back(&r);
    ASSERT_EQ(mains.size(), 3u);
    // The main points are asked one by one in table order. While a point is asked, the tool is 0
    // in mode 2, the photo view is locked, the view's current row is the asked row and the hint is
    // the point's name plus the skip suffix. A left click on the point's mark places it and moves
    // on to the next.
    for (const Row* main : mains) {
        ASSERT_EQ(Frame().tool, 0);
        ASSERT_EQ(Frame().toolMode, 2);
        EXPECT_EQ(Frame().lockedView, &Orig2D());
        CString code;
        ASSERT_TRUE(GetFeaturePointInfo(Orig2D().currentRow, &code));
        EXPECT_EQ(std::string(code.View()), main->code);
        EXPECT_EQ(Hint(), main->name + "  - right click to skip");
        driver.Click(Orig2D().m_hWnd, ClientOf(marks.at(main->code)));
    }
    // After the third click the page leaves asking: tool 1, mode 0, no locked view and an empty
    // hint.
    EXPECT_EQ(Frame().tool, 1);
    EXPECT_EQ(Frame().toolMode, 0);
    EXPECT_EQ(Frame().lockedView, nullptr);
    EXPECT_EQ(Hint(), "");
    // Every other row of the group: barycentric in the preview triangle of
    // the main points, applied to where they were placed.
    head2& m = *Doc().kernel2D->head;
    // at holds where each main point landed on the photo. pre holds its px, py position from the
    // table.
    vector2<double> at[3], pre[3];
    for (int i = 0; i < 3; ++i) {
        at[i] = m.photoPoints[m.photoPoints.get(mains[size_t(i)]->code.c_str())].position;
        pre[i] = vector2<double>(mains[size_t(i)]->px, mains[size_t(i)]->py);
    }
    int placed = 0;
    // Every row that is not a main point but passes GoodInfoCode must have been placed by the page
    // itself.
    for (const Row& r : rows) {
        if (r.kind == 3 || !GoodInfoCode(0, CString(r.code.c_str()))) continue;
        // Solved by Cramer's rule on the two edge vectors.
        const vector2<double> e1 = pre[1] - pre[0], e2 = pre[2] - pre[0], p = vector2<double>(r.px, r.py) - pre[0];
        // det is the cross product of the two preview edges, and the divisions below need it to be
        // nonzero.
        const double det = e1.x * e2.y - e1.y * e2.x;
        // Worked example: take pre points (0,0), (10,0), (0,10) and a row at (5,5). Then e1 =
        // (10,0), e2 = (0,10) and det = 100, so u = (5*10 - 5*0)/100 = 0.5 and v = (10*5 -
        // 0*5)/100 = 0.5.
        const double u = (p.x * e2.y - p.y * e2.x) / det, v = (e1.x * p.y - e1.y * p.x) / det;
        // The same u and v are applied to the triangle of placed points. In the example above,
        // want is at[0] plus half of each placed edge.
        const vector2<double> want = at[0] + (at[1] - at[0]) * u + (at[2] - at[0]) * v;
        const Index<featurepoint2> q = m.photoPoints.get(r.code.c_str());
        ASSERT_NE(q, -1) << r.code;
        EXPECT_NEAR(m.photoPoints[q].position.x, want.x, 1e-6) << r.code;
        EXPECT_NEAR(m.photoPoints[q].position.y, want.y, 1e-6) << r.code;
        // The weight is compared exactly, so the placed point must carry the table's weight
        // unchanged.
        EXPECT_EQ(m.photoPoints[q].weight, r.weight) << r.code;
        ++placed;
    }
    EXPECT_GT(placed, 20);
    // The count must be exactly the non-main rows plus the three main points, so nothing else was
    // placed.
    EXPECT_EQ(m.photoPoints.count(), placed + 3);
}

TEST_F(PointPageTest, MarkerFlashesAndButtonsKeepOrClearThePoints) {
    ASSERT_TRUE(Load());
    CDlgFeatures2& page = PointPage();
    // Right after loading, the marker flashes starting at radius 2. Each 400 ms clock step
    // followed by a pump toggles it between 8 and 2.
    EXPECT_TRUE(page.flashing);
    EXPECT_EQ(page.markerRadius, 2);
    std::vector<int> radii;
    for (int k = 0; k < 4; ++k) {
        driver.AdvanceClock(400);
        driver.Pump();
        radii.push_back(page.markerRadius);
    }
    EXPECT_EQ(radii, (std::vector<int>{8, 2, 8, 2}));
    // A right click skips the asked point.
    const int first = Orig2D().currentRow;
    // The last argument 1 makes this the right click. It is aimed at the centre of the 1600 x 900
    // view, away from any mark, and places nothing.
    driver.Click(Orig2D().m_hWnd, CPoint(800, 450), 1);
    EXPECT_EQ(Orig2D().currentRow, first);  // asked again: it is still missing
    const auto marks = Marks();
    CString code;
    GetFeaturePointInfo(Orig2D().currentRow, &code);
    // A left click on the mark of the row being asked places exactly one point.
    driver.Click(Orig2D().m_hWnd, ClientOf(marks.at(std::string(code.View()))));
    head2& m = *Doc().kernel2D->head;
    EXPECT_EQ(m.photoPoints.count(), 1);
    HWND d = Page(IDD_FEATURES2);
    ClickId(d, 1111);  // Undo: nothing changes
    EXPECT_EQ(m.photoPoints.count(), 1);
    // After placing, the asked row has moved past the first, and Undo leaves it there.
    EXPECT_NE(Orig2D().currentRow, first);
    ClickId(d, 1110);  // Clear All, no question
    EXPECT_EQ(m.photoPoints.count(), 0);
    // Clearing all points sends the asking back to the first row.
    EXPECT_EQ(Orig2D().currentRow, first);
    // None of the steps above may show a message box.
    EXPECT_TRUE(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox).empty());
}

TEST_F(PointPageTest, NextChecksTheWeightsAndBackGoesToTheStartPage) {
    ASSERT_TRUE(Load());
    HWND d = Page(IDD_FEATURES2);
    // Control 1141 clicked with no point placed shows exactly one error box. The page stays open
    // and the tool stays in mode 2.
    ClickId(d, 1141);
    auto boxes = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Too few points on the photo.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_NE(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ(Frame().toolMode, 2);
    // Back: the start page again on the photo; its Escape leaves it there.
    driver.OnNextModal([this](HWND start) {
        EXPECT_EQ(start, Page(IDD_CROP));
        driver.Key(VK_ESCAPE);
    });
    ClickId(d, 1107);
    // Pumping lets the modal flow finish, so both pages are gone before tool 1 and mode 0 are
    // checked.
    driver.Pump();
    EXPECT_EQ(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ(Page(IDD_CROP), nullptr);
    EXPECT_EQ(Frame().tool, 1);
    EXPECT_EQ(Frame().toolMode, 0);
}

TEST_F(PointPageTest, TheLayoutFollowsTheMode) {
    ASSERT_TRUE(Load());
    // Each case pairs a templateId, refining and pictureEditorMode setting with the layout the
    // page must open with.
    struct Case {
        int templateId, refining, editor;
        UINT layout;
    };
    // Template 100 gives IDD_FEATURES4, refining gives IDD_FEATURES2B, the picture editor gives
    // IDD_FEATURES2PS, and otherwise the layout is IDD_FEATURES2.
    const std::vector<Case> cases{{101, 0, 0, IDD_FEATURES2}, {100, 0, 0, IDD_FEATURES4}, {101, 1, 0, IDD_FEATURES2B},
                                  {101, 0, 1, IDD_FEATURES2PS}};
    for (const Case& c : cases) {
        // The modeless dialogs are hidden before each case, so FeatureToolPhoto opens the page
        // again under the new settings.
        driver.Run([&] { Frame().HideModelessDialogs(); });
        Doc().templateId = c.templateId;
        Frame().refining = c.refining;
        App().pictureEditorMode = c.editor;
        driver.Run([&] { Frame().FeatureToolPhoto(); });
        EXPECT_NE(Page(int(c.layout)), nullptr) << c.layout;
        // Only the editor layout is checked for its two sliders, 1087 and 1102. Both range from 0
        // to 6, and they start at 0 and 3.
        if (c.editor) {
            HWND d = Page(int(c.layout));
            for (auto [id, pos] : {std::pair{1087, 0}, std::pair{1102, 3}}) {
                const auto s = brv::HeadlessDriver::Inspect(Control(d, id));
                EXPECT_EQ(s.min, 0);
                EXPECT_EQ(s.max, 6);
                EXPECT_EQ(s.pos, pos);
            }
        }
    }
    // The shared frame, application and document settings are put back to template 101 with both
    // modes off, so later tests in the same program start from the default.
    driver.Run([&] { Frame().HideModelessDialogs(); });
    Frame().refining = 0;
    App().pictureEditorMode = 0;
    Doc().templateId = 101;
}

TEST_F(PointPageTest, PictureEditorNextTakesTheSliders) {
    ASSERT_TRUE(Load());
    driver.Run([&] { Frame().HideModelessDialogs(); });
    App().pictureEditorMode = 1;
    driver.Run([&] { Frame().FeatureToolPhoto(); });
    HWND d = Page(IDD_FEATURES2PS);
    ASSERT_NE(d, nullptr);
    const auto marks = Marks();
    // PlaceAskedPoints places the asked points from the marks, so the later click on 1141 can go
    // ahead.
    PlaceAskedPoints(marks);
    // The scale labels are painted under each slider.
    driver.Run([&] { CWnd::FromHandle(d)->RedrawWindow(); });
    // For each slider, black pixels are counted in a 14-pixel band just below its rectangle. More
    // than 30 means labels were drawn there.
    for (int id : {1087, 1102}) {
        CRect r = brv::HeadlessDriver::Inspect(Control(d, id)).rect;
        int ink = 0;
        for (int y = r.bottom; y < r.bottom + 14; ++y)
            for (int x = r.left; x < r.right; ++x) ink += brv::HeadlessDriver::Pixel(d, x, y) == RGB(0, 0, 0);
        EXPECT_GT(ink, 30) << id;
    }
    // The sliders are moved to 4 and 2, then 1096 and 1141 are clicked. The document must take
    // both values, set projectFlag 1 and template 122, and proMode must be 0 with the page closed.
    driver.DragSlider(Control(d, 1087), 4);
    driver.DragSlider(Control(d, 1102), 2);
    ClickId(d, 1096);
    ClickId(d, 1141);
    EXPECT_EQ(Doc().ageSlider, 4);
    EXPECT_EQ(Doc().weightSlider, 2);
    EXPECT_EQ(int(Doc().projectFlag), 1);
    EXPECT_EQ(Doc().templateId, 122);
    EXPECT_EQ(App().proMode, 0);
    EXPECT_EQ(Page(IDD_FEATURES2PS), nullptr);
    // The editor mode is reset so later tests get the normal layout.
    App().pictureEditorMode = 0;
}

TEST_F(PointPageTest, PreparedHeadAsksEachMainPointOnPhotoThenHead) {
    CFaceDoc& d = Doc();
    // Template 101 is loaded inside the driver so its head can be read for where the main points
    // sit.
    driver.Run([&] { d.LoadTHEResource(101, true); });
    head3& head = *d.kernel3D->head;
    head.set_actual();
    std::vector<Row> mains;
    for (const Row& r : table())
        if (r.kind == 3 && GoodInfoCode(0, CString(r.code.c_str()))) mains.push_back(r);
    ASSERT_EQ(mains.size(), 3u);
    // The prepared head: template 101 without its main points (where they
    // were is kept for the clicks on the head).
    std::map<std::string, vector3<double>> onHead;
    // Each main point found on the head has its 3D position kept and is then removed, which leaves
    // a head without main points.
    for (const Row& r : mains)
        if (Index<featurepoint3> f = head.getFeaturepoint(r.code.c_str(), false); f != -1) {
            onHead[r.code] = head.featurepoints[f].point();
            RemoveFeaturepoint(f);
        }
    ASSERT_EQ(onHead.size(), 3u);
    // Figure 1159 without pro must make the load switch to template 100, with proMode 1, the
    // IDD_FEATURES4 page and singlePass off.
    StartChoices prepared;
    prepared.figure = 1159;
    prepared.pro = false;
    const std::string photo = MakePhoto(600, 800);
    ASSERT_TRUE(LoadPhoto(photo, prepared));
    ASSERT_EQ(d.templateId, 100);
    EXPECT_EQ(App().proMode, 1);
    HWND page = Page(IDD_FEATURES4);
    ASSERT_NE(page, nullptr);
    CDlgFeatures2& p = PointPage();
    EXPECT_FALSE(p.singlePass);
    // The head is read from the document again after loading instead of reusing the earlier
    // reference.
    head3& prep = *d.kernel3D->head;
    prep.set_actual();
    const auto marks = Marks();
    // Each main point is asked twice. First it is asked on the photo, in mode 2 with no 3D row and
    // the "on left" hint. Then it is asked on the head, in mode 6 with the 3D view active, no 2D
    // row and the "on right" hint.
    for (const Row& r : mains) {
        // On the photo first.
        ASSERT_EQ(Frame().toolMode, 2) << r.code;
        EXPECT_EQ(View3D().currentRow, -1);
        EXPECT_EQ(brv::HeadlessDriver::Inspect(Control(page, 1140)).text,
                  r.name + " - on left - right click to skip");
        // If the marks lack the code, the click falls back to photo point (300, 380).
        driver.Click(Orig2D().m_hWnd, ClientOf(marks.count(r.code) ? marks.at(r.code) : vector2<double>(300, 380)));
        // Then on the head.
        ASSERT_EQ(Frame().toolMode, 6) << r.code;
        EXPECT_EQ(Frame().ActiveFaceView(), &View3D());
        EXPECT_EQ(Orig2D().currentRow, -1);
        EXPECT_EQ(brv::HeadlessDriver::Inspect(Control(page, 1140)).text,
                  r.name + " - on right - right click to skip");
        // The head view's placing click takes this row.
        CString asked;
        ASSERT_TRUE(GetFeaturePointInfo(View3D().pendingCode, &asked));
        EXPECT_EQ(std::string(asked.View()), r.code);
        // The head view binds the point where it was clicked.
        driver.Run([&] {
            prep.set_actual();
            // SetMinMax runs before boxMax is read for the ray's start.
            prep.SetMinMax(false);
            const vector3<double> at = onHead.at(r.code);
            vector3<double> bary;
            const Index<triangle> t = prep.octree().getfirstOnRay(vector3<double>(at.x, at.y, prep.boxMax.z + 100),
                                                                  vector3<double>(0, 0, -1), 1e9, &bary);
            ASSERT_NE(t, -1) << r.code;
            const Index<featurepoint3> f = prep.addFeaturepoint(r.code.c_str(), true);
            prep.featurepoints[f].set_extrapoint(t, bary, roughConversion);
            prep.featurepoints[f].weight = r.weight;
            add_featurepoint(f);
            p.GetNextFeatureIfNeed();
        });
    }
    // Once all three main points are bound on the head, the tool returns to 1.
    EXPECT_EQ(Frame().tool, 1);
    // Every other point of the group is now bound on the head too.
    int bound = 0;
    // Every other row of the group must now exist on the head, either rubber or fixed.
    for (const Row& r : table()) {
        if (r.kind == 3 || !GoodInfoCode(0, CString(r.code.c_str()))) continue;
        const Index<featurepoint3> f = prep.getFeaturepoint(r.code.c_str(), false);
        ASSERT_NE(f, -1) << r.code;
        EXPECT_TRUE(prep.featurepoints[f].isRubber() || prep.featurepoints[f].isFixed()) << r.code;
        ++bound;
    }
    EXPECT_GT(bound, 20);
    // Step 2 keeps the points placed on the prepared head.
    ClickId(page, 1141);
    driver.Pump();
    EXPECT_EQ(d.stage, svc::kStagePerspective);
    head3& after = *d.kernel3D->head;
    after.set_actual();
    for (const Row& r : mains) {
        const Index<featurepoint3> f = after.getFeaturepoint(r.code.c_str(), false);
        ASSERT_NE(f, -1) << r.code;
        EXPECT_TRUE(after.featurepoints[f].isRubber()) << r.code;
    }
}

TEST_F(PointPageTest, ImportedHeadPlacesOnTheHeadOnly) {
    CFaceDoc& d = Doc();
    d.templateId = 122;
    // Template 122 is both set on the document and loaded.
    driver.Run([&] { d.LoadTHEResource(122, true); });
    head3& head = *d.kernel3D->head;
    head.set_actual();
    // The head as an OBJ gives it: no named points.
    std::vector<Index<featurepoint3>> all;
    // The indices are collected first and removed afterwards, so the removals do not disturb the
    // first/nextOf walk.
    for (int k = head.featurepoints.first(); k != -1; k = head.featurepoints.nextOf(k)) all.push_back(k);
    for (Index<featurepoint3> f : all) RemoveFeaturepoint(f);
    // With the imported-head flag and the photo stage, OnProperties opens IDD_FEATURES2 with the
    // texts OK and Again and with the six listed controls hidden.
    App().objHeadImported = 1;
    d.stage = svc::kStagePhoto;
    driver.Run([&] { Frame().OnProperties(); });
    HWND page = Page(IDD_FEATURES2);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(brv::HeadlessDriver::Inspect(Control(page, 1141)).text, "OK");
    EXPECT_EQ(brv::HeadlessDriver::Inspect(Control(page, 1110)).text, "Again");
    for (int id : {380, 388, 1107, 1111, 1109, 1096})
        EXPECT_FALSE(brv::HeadlessDriver::Inspect(Control(page, id)).visible) << id;
    // The three main points start on the surface, not yet placed by the user.
    std::vector<std::string> mains;
    {
        // headImport is set only while the table is read. In that state the main points are the
        // rows of nonzero kind. It is cleared again afterwards.
        svc::app().state().headImport = 1;
        CString code;
        int kind = 0;
        for (int n = 0; GetFeaturePointInfo(n, &code, nullptr, nullptr, &kind); ++n)
            if (kind != 0) mains.push_back(std::string(code.View()));
        svc::app().state().headImport = 0;
    }
    ASSERT_EQ(mains.size(), 3u);
    // Each main point starts on the head as a rubber point with used -1, so it is present but not
    // yet confirmed.
    for (const std::string& m : mains) {
        const Index<featurepoint3> f = head.getFeaturepoint(m.c_str(), false);
        ASSERT_NE(f, -1) << m;
        EXPECT_TRUE(head.featurepoints[f].isRubber()) << m;
        EXPECT_EQ(head.featurepoints[f].used, -1) << m;
    }
    EXPECT_EQ(Frame().toolMode, 6);
    EXPECT_EQ(Frame().tool, 0);
    // Too few placed: the page says so and stays.
    ClickId(page, 1141);
    auto boxes = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not enough point");
    EXPECT_NE(Page(IDD_FEATURES2), nullptr);
    // The 3D view's next placing click takes the point the page asks for,
    // one main point after the other in table order, read from the head
    // table as the import leaves it (the clicks themselves: the e2e flow).
    svc::app().state().headImport = 1;
    // The 3D edit view's pendingCode is the row its next placing click would take.
    auto* v3 = d.GetViewEdit3D<CViewEdit3D>();
    ASSERT_NE(v3, nullptr);
    // For each main point, the pending code must match it. Marking the point used and calling
    // GetNextFeatureIfNeed moves the pending code to the next one.
    for (const std::string& m : mains) {
        SCOPED_TRACE(m);
        CString asked;
        ASSERT_TRUE(GetFeaturePointInfo(v3->pendingCode, &asked));
        EXPECT_EQ(std::string(asked.View()), m);
        EXPECT_EQ(Frame().toolMode, 6);
        driver.Run([&] {
            head.featurepoints[head.getFeaturepoint(m.c_str(), false)].used = 1;
            Frame().pointDialog->GetNextFeatureIfNeed();
        });
    }
    svc::app().state().headImport = 0;
    // The user confirms the three on the head: the rest follow.
    driver.Run([&] {
        for (const std::string& m : mains) head.featurepoints[head.getFeaturepoint(m.c_str(), false)].used = 1;
        Frame().pointDialog->GetNextFeatureIfNeed();
    });
    int placed = 0;
    for (int k = head.featurepoints.first(); k != -1; k = head.featurepoints.nextOf(k))
        placed += head.featurepoints[k].used == 1;
    EXPECT_GT(placed, 10);
    // Now 1141 finishes: the stage is Modelled, the point page is closed and the IDD_AGE page is
    // open.
    ClickId(page, 1141);
    driver.Pump();
    EXPECT_EQ(d.stage, svc::kStageModelled);
    EXPECT_EQ(Page(IDD_FEATURES2), nullptr);
    EXPECT_NE(Page(IDD_AGE), nullptr);
    // The import flag is reset so later tests see a normal head.
    App().objHeadImported = 0;
}

TEST_F(PointPageTest, RefreshActivePointRedrawsThePage) {
    ASSERT_TRUE(Load());
    CDlgFeatures2& page = PointPage();
    // The pump clears any pending paint. RefreshActivePoint must then invalidate exactly the whole
    // client area, and the next pump must paint it all.
    driver.Pump();
    CRect r;
    ASSERT_FALSE(page.GetUpdateRect(&r));
    page.RefreshActivePoint();
    CRect client;
    page.GetClientRect(&client);
    EXPECT_TRUE(page.GetUpdateRect(&r));
    EXPECT_EQ(r, client);
    driver.Pump();
    EXPECT_FALSE(page.GetUpdateRect(&r));
}
