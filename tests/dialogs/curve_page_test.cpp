// The feature-curve page over the real views: which line it asks on which
// side, the colours of its previews counted on pixels, and its buttons.

#include <gtest/gtest.h>

#include "seams/workflow.h"
#include "tests/app/flow_fixture.h"

class CurvePageTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        ASSERT_TRUE(StartProgram());
        ShowAlone(Orig2D(), 1600, 900);
        const std::string photo = MakePhoto(600, 800);
        ASSERT_FALSE(photo.empty());
        ASSERT_TRUE(LoadPhoto(photo, StartChoices{}));
        // Hides whatever modeless dialogs the start leaves up, so the page each test opens is the
        // only one showing.
        driver.Run([&] { Frame().HideModelessDialogs(); });
        Doc().stage = svc::kStagePerspective;
    }
    void TearDown() override {
        // Drops any table a test installed (as WalkRules does), so the next test reads the real
        // tables again.
        resetFeatureTables();
        FlowTest::TearDown();
    }
    CDlgFeatures3& Open() {
        driver.Run([&] { Frame().FeatureToolPhotoEx(); });
        // Dereferences the frame's curve dialog without a null check, so FeatureToolPhotoEx must
        // have created it.
        return *Frame().curveDialog;
    }
    // Every (row, side) the page asks, each skipped in turn.
    std::vector<std::string> Walk(CDlgFeatures3& page) {
        std::vector<std::string> asked;
        // The page is asking for a line while the frame sits in tool 0, mode 1. Each pass records
        // the current row's code with the side whose view is active, then skips it. The guard of
        // 200 ends a walk that never finishes.
        for (int guard = 0; guard < 200 && Frame().tool == 0 && Frame().toolMode == 1; ++guard) {
            CString code;
            GetFeatureLineInfo(Orig2D().currentRow, &code);
            asked.push_back(std::string(code.View()) + (Frame().ActiveFaceView() == &Orig2D() ? ":photo" : ":head"));
            driver.Run([&] { page.GetNextFeatureIfNeed(); });
        }
        return asked;
    }
};

TEST_F(CurvePageTest, WalkRules) {
    // code, mirror, type, names, figure flags, key colour.
    installFeatureTable(kTableLines,
                        "#\n#\n"
                        "auto,\tauto,\t2222,\tauto,\tauto,\t11,\t1,\t1,\t1,\n"
                        "closed,\tclosed,\t1101,\tclosed,\tclosed,\t11,\t2,\t2,\t2,\n"
                        "female,\tfemale,\t0101,\tfemale,\tfemale,\t01,\t3,\t3,\t3,\n"
                        "headonly,\theadonly,\t0001,\theadonly,\theadonly,\t11,\t4,\t4,\t4,\n"
                        "photoonly,\tphotoonly,\t0100,\tphotoonly,\tphotoonly,\t11,\t5,\t5,\t5,\n"
                        "both,\tboth,\t0101,\tboth,\tboth,\t11,\t6,\t6,\t6,\n"
                        "on3d,\ton3d,\t0101,\ton3d,\ton3d,\t11,\t7,\t7,\t7,\n"
                        "drawn,\tdrawn,\t0101,\tdrawn,\tdrawn,\t11,\t8,\t8,\t8,\n");
    Doc().projectFlag = 1;  // the male figure: flag "01" says no
    head3& head = *Doc().kernel3D->head;
    head.set_actual();
    // With "on3d" already on the 3D head, template 101 asks it on the photo side only, while
    // template 100 asks it on both sides.
    head.addFeatureline("on3d", true);
    head2& m = *Doc().kernel2D->head;
    // "drawn" is on both the photo and overlay lists, so neither template asks it.
    m.photoLines.add_new("drawn");
    m.overlayLines.add_new("drawn");
    struct Case {
        int templateId;
        std::vector<std::string> asked;
    };
    // Type "0001" is asked on the head side only, "0100" on the photo side only and "0101" on
    // both. "auto" and "closed" are asked in neither case, and "female" is skipped under 101 by
    // its figure flag "01".
    const std::vector<Case> cases{
        {101, {"headonly:head", "photoonly:photo", "both:photo", "both:head", "on3d:photo"}},
        // The prepared head ignores the head's lines and the figure flags.
        {100, {"female:photo", "female:head", "headonly:head", "photoonly:photo", "both:photo", "both:head", "on3d:photo",
               "on3d:head"}},
    };
    for (const Case& c : cases) {
        Doc().templateId = c.templateId;
        CDlgFeatures3& page = Open();
        EXPECT_EQ(Walk(page), c.asked) << c.templateId;
        // After the walk the tool is 1, the mode 0 and no view is locked.
        EXPECT_EQ(Frame().tool, 1);
        EXPECT_EQ(Frame().toolMode, 0);
        EXPECT_EQ(Frame().lockedView, nullptr);
        const auto all = brv::HeadlessDriver::Inspect(Control(Page(IDD_FEATURES3), 1139));
        EXPECT_TRUE(all.visible && all.enabled);
        driver.Run([&] { Frame().HideModelessDialogs(); });
    }
    // Puts templateId back to 101, since the loop leaves it at 100.
    Doc().templateId = 101;
}

TEST_F(CurvePageTest, HintNamesTheLineAndItsSide) {
    CDlgFeatures3& page = Open();
    ASSERT_EQ(Frame().toolMode, 1);
    CString name;
    GetFeatureLineInfo(Orig2D().currentRow, nullptr, nullptr, nullptr, &name);
    const std::string photoSide = brv::HeadlessDriver::Inspect(Control(Page(IDD_FEATURES3), 1140)).text;
    EXPECT_EQ(photoSide, std::string(name.View()) + " - on left - right click to skip");
    EXPECT_EQ(Frame().lockedView, &Orig2D());
    EXPECT_TRUE(page.flashing);
    // Two 400 ms ticks turn flashPhase on and then off again, so the hint flashes at that rate.
    driver.AdvanceClock(400);
    driver.Pump();
    EXPECT_TRUE(page.flashPhase);
    driver.AdvanceClock(400);
    driver.Pump();
    EXPECT_FALSE(page.flashPhase);
}

TEST_F(CurvePageTest, PreviewsColourTheLinesDrawn) {
    CDlgFeatures3& page = Open();
    // Stops the flash so the first previews paint without the blue phase; the test sets the phase
    // by hand later.
    driver.Run([&] { page.StopFlash(); });
    // Rows with their key colours, from the real table.
    struct Line {
        std::string code;
        int r, g, b;
    };
    std::vector<Line> lines;
    CString code, type;
    int r = 0, g = 0, b = 0;
    // Reads rows until GetFeatureLineInfo returns false, keeping good codes of type "0101". The
    // first such row is drawn on the photo, and the second is put only on the 3D head.
    for (int n = 0; GetFeatureLineInfo(n, &code, nullptr, &type, nullptr, nullptr, &r, &g, &b); ++n)
        if (GoodInfoCode(0, code) && type == "0101") lines.push_back({std::string(code.View()), r, g, b});
    ASSERT_GE(lines.size(), 2u);
    const Line& onPhoto = lines[0];
    const Line& onHeadOnly = lines[1];
    head2& m = *Doc().kernel2D->head;
    head3& head = *Doc().kernel3D->head;
    head.set_actual();
    m.photoLines.add_new(onPhoto.code.c_str());
    m.overlayLines.add_new(onPhoto.code.c_str());
    if (head.getFeatureline(onHeadOnly.code.c_str(), true) == -1) head.addFeatureline(onHeadOnly.code.c_str(), true);
    // Counts the key bitmap's pixels that carry the line's key colour.
    auto count = [](const CWinBmp& key, const Line& l) {
        int n = 0;
        for (int y = 0; y < key.GetHeight(); ++y)
            for (int x = 0; x < key.GetWidth(); ++x) {
                const CPixel32 p = key.GetPixel(x, y);
                n += p.GetR() == l.r && p.GetG() == l.g && p.GetB() == l.b;
            }
        return n;
    };
    // Among the key pixels of the line's colour, counts those where the picture is exactly (r, g,
    // b). Only the overlap of the two sizes is read.
    auto coloured = [](const CWinBmp& pic, const CWinBmp& key, const Line& l, int r, int g, int b) {
        int n = 0;
        for (int y = 0; y < std::min(pic.GetHeight(), key.GetHeight()); ++y)
            for (int x = 0; x < std::min(pic.GetWidth(), key.GetWidth()); ++x) {
                const CPixel32 k = key.GetPixel(x, y), p = pic.GetPixel(x, y);
                if (k.GetR() == l.r && k.GetG() == l.g && k.GetB() == l.b)
                    n += p.GetR() == r && p.GetG() == g && p.GetB() == b;
            }
        return n;
    };
    CWinBmp first, second;
    page.PaintedPreviews(first, second);
    ASSERT_GT(count(page.key1, onPhoto), 0);
    // A drawn line is red on every key pixel in both previews. The head-only line is light red
    // (255, 160, 160) in the second preview and never red in the first.
    EXPECT_EQ(coloured(first, page.key1, onPhoto, 255, 0, 0), count(page.key1, onPhoto));
    EXPECT_EQ(coloured(second, page.key2, onPhoto, 255, 0, 0), count(page.key2, onPhoto));
    EXPECT_EQ(coloured(second, page.key2, onHeadOnly, 255, 160, 160), count(page.key2, onHeadOnly));
    EXPECT_EQ(coloured(first, page.key1, onHeadOnly, 255, 0, 0), 0);
    // The prepared head: the head's own line colours nothing.
    Doc().templateId = 100;
    // Under template 100 the head's own line is no longer coloured in the second preview.
    page.PaintedPreviews(first, second);
    EXPECT_EQ(coloured(second, page.key2, onHeadOnly, 255, 160, 160), 0);
    Doc().templateId = 101;
    // The flashing row turns blue on the active side in its phase.
    Orig2D().currentRow = 0;
    // Moves currentRow to the head-only line's row; if several rows match, the last one wins, and
    // if none match it stays 0.
    for (int n = 0; GetFeatureLineInfo(n, &code); ++n)
        if (std::string(code.View()) == onHeadOnly.code) Orig2D().currentRow = n;
    driver.Run([&] { Frame().ActivateView(&Orig2D()); });
    page.flashing = true;
    page.flashPhase = true;
    // With the photo view active and the phase on, the flashing row is blue on all its key pixels
    // in the first preview; with the phase off, on none.
    page.PaintedPreviews(first, second);
    EXPECT_EQ(coloured(first, page.key1, onHeadOnly, 0, 0, 255), count(page.key1, onHeadOnly));
    page.flashPhase = false;
    page.PaintedPreviews(first, second);
    EXPECT_EQ(coloured(first, page.key1, onHeadOnly, 0, 0, 255), 0);
}

TEST_F(CurvePageTest, NextClearsRefiningAndBackRestoresIt) {
    Frame().refining = 1;
    Open();
    // Opening the page clears refining, and the button with id 1107 sets it back to 1.
    EXPECT_EQ(Frame().refining, 0);
    ClickId(Page(IDD_FEATURES3), 1107);
    EXPECT_EQ(Frame().refining, 1);
    driver.Run([&] { Frame().HideModelessDialogs(); });
    Frame().refining = 1;
    Doc().stage = svc::kStagePerspective;
    Open();
    Frame().refining = 1;
    App().proMode = 1;
    // Next with no texture wanted: the model step follows on its own.
    Doc().textureSize = 256;
    ClickId(Page(IDD_FEATURES3), 1141);
    EXPECT_EQ(Frame().refining, 0);
    // Page returns null once Next has closed the page.
    EXPECT_EQ(Page(IDD_FEATURES3), nullptr);
}
