// Back and cancel at the steps of the work flow: after each the document is
// in one of the flow's states and the expected one.

#include <gtest/gtest.h>

#include <fstream>

#include "flow_fixture.h"
#include "seams/workflow.h"
#include "tests/support/model_invariants.h"

// Each test walks a back or cancel path of the flow, then runs Check(), which lists every way the
// document and frame break the rules every flow state must keep; an empty list means the state is
// consistent.
class FlowCancelTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Orig2D is shown alone at 1600x900, and a 600x800 photo is written for the steps to load.
        ASSERT_TRUE(StartProgram());
        ShowAlone(Orig2D(), 1600, 900);
        photo_ = MakePhoto(600, 800);
        ASSERT_FALSE(photo_.empty());
    }

    // What every state of the flow holds; the problems found.
    std::vector<std::string> Check() {
        std::vector<std::string> why;
        CFaceDoc& d = Doc();
        CMainFrame& f = Frame();
        auto fail = [&](const std::string& s) { why.push_back(s); };
        // The stage must be exactly one of the four Stage values, not just any number in between.
        if (d.stage != svc::kStageEmpty && d.stage != svc::kStagePhoto && d.stage != svc::kStagePerspective &&
            d.stage != svc::kStageModelled)
            fail("stage " + std::to_string(d.stage));
        // From kStagePhoto on, a picture at least 100 pixels each way must be loaded.
        if (d.stage >= svc::kStagePhoto && (d.kernel2D->photo.GetWidth() < 100 || d.kernel2D->photo.GetHeight() < 100))
            fail("no picture");
        // A modelled head needs a texture whose width equals the document's textureSize.
        if (d.stage >= svc::kStageModelled &&
            (!d.kernel3D->head->texture || d.kernel3D->head->texture->width != d.textureSize))
            fail("no texture");
        // A page counts as open only when both the object and its window exist.
        const bool point = f.pointDialog && f.pointDialog->m_hWnd, curve = f.curveDialog && f.curveDialog->m_hWnd;
        // The point page may be open only up to kStagePhoto, and the curve page only at
        // kStagePerspective.
        if (point && d.stage > svc::kStagePhoto) fail("point page open at " + std::to_string(d.stage));
        if (curve && d.stage != svc::kStagePerspective) fail("curve page open at " + std::to_string(d.stage));
        // With neither page open, the tool must be back at 1 with mode 0.
        if (!point && !curve && (f.tool != 1 || f.toolMode != 0)) fail("tool without a page");
        if (Page(IDD_PROGRESS)) fail("progress open");
        if (driver.Backend().WaitCursorShown()) fail("wait cursor");
        if (d.photoNumber < 0) fail("photo number");
        if (f.refining) fail("refining");
        // The head's own invariants are reported with a "head: " prefix.
        for (const std::string& e : testsupport::modelInvariantErrors(*d.kernel3D->head)) fail("head: " + e);
        return why;
    }

    std::string photo_;
};

TEST_F(FlowCancelTest, CancelledStartPageLeavesTheProjectAsItWas) {
    // The first photo: Escape leaves nothing loaded.
    StartChoices escape;
    escape.button = IDCANCEL;
    // Escape on the first photo's start page must leave nothing loaded.
    driver.OnNextModal([this](HWND) { driver.Key(VK_ESCAPE); });
    driver.Run([&] { Doc().LoadPicFile(CString(photo_.c_str())); });
    driver.Pump();
    EXPECT_EQ(Doc().stage, svc::kStageEmpty);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    // A photo with its marks; a second photo's start page closed by its box.
    ASSERT_TRUE(LoadPhoto(photo_, StartChoices{}));
    const auto marks = Marks();
    EXPECT_EQ(PlaceAskedPoints(marks), 3);
    // The point count and the file bytes are recorded, so the second, closed start page can be
    // shown to have changed neither.
    const int points = Doc().kernel2D->head->photoPoints.count();
    const std::vector<uint8_t> bytes = Doc().kernel2D->FileBytes();
    const std::string other = MakePhoto(800, 600, "wizard:");
    // Closing the second photo's start page by its box works like a cancel.
    driver.OnNextModal([this](HWND d) { driver.CloseBox(d); });
    driver.Run([&] { Doc().LoadPicFile(CString(other.c_str())); });
    driver.Pump();
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_EQ(Doc().kernel2D->head->photoPoints.count(), points);
    EXPECT_EQ(Doc().kernel2D->FileBytes(), bytes);
    EXPECT_EQ(Doc().photoNumber, 0);
    EXPECT_EQ(Check(), std::vector<std::string>{});
}

// Back from the curve page returns to kStagePhoto with the point page open and every placed point
// kept. From there, step 3 leaves the stage unchanged.
TEST_F(FlowCancelTest, BackFromTheCurvePageKeepsTheMarks) {
    StartChoices pro;
    pro.pro = true;
    ASSERT_TRUE(LoadPhoto(photo_, pro));
    const auto marks = Marks();
    PlaceAskedPoints(marks);
    DragPointsToMarks(marks);
    const int points = Doc().kernel2D->head->photoPoints.count();
    // In pro mode, control 1141 on the point page moves on to the curve page at kStagePerspective.
    ClickId(Page(IDD_FEATURES2), 1141);
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStagePerspective);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    ClickId(Page(IDD_FEATURES3), 1107);
    driver.Pump();
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_NE(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ(Doc().kernel2D->head->photoPoints.count(), points);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    // Step 3 from there only beeps.
    driver.Run([&] { Frame().OnMedalMode(); });
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
}

// Back from the point page reopens the start page. Escape there empties the project and closes the
// point page; confirming it starts step 1 again at kStagePhoto.
TEST_F(FlowCancelTest, BackFromThePointPageThenEscape) {
    ASSERT_TRUE(LoadPhoto(photo_, StartChoices{}));
    driver.OnNextModal([this](HWND) { driver.Key(VK_ESCAPE); });
    ClickId(Page(IDD_FEATURES2), 1107);
    driver.Pump();
    EXPECT_EQ(Doc().stage, svc::kStageEmpty);
    EXPECT_EQ(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    // Back again to the start page, this time confirmed: step 1 again.
    ASSERT_TRUE(LoadPhoto(photo_, StartChoices{}));
    StartChoices again;
    driver.OnNextModal([this, again](HWND d) { FillStartPage(d, again); });
    ClickId(Page(IDD_FEATURES2), 1107);
    driver.Pump();
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
    EXPECT_NE(Page(IDD_FEATURES2), nullptr);
    EXPECT_EQ(Check(), std::vector<std::string>{});
}

namespace {
// Xor-then-multiply over each byte; passing an earlier result as h continues one hash across
// several buffers.
uint64_t fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}
}  // namespace

// In easy mode, 1141 goes from the point page straight to a modelled head. A refinement photo
// whose start page is left by Escape must leave the texture, the vertex positions and the original
// photo bytes unchanged.
TEST_F(FlowCancelTest, CancelledRefinementPhotoLeavesTheModelledHead) {
    StartChoices easy;
    easy.pro = false;
    easy.texture = 1152;
    ASSERT_TRUE(LoadPhoto(photo_, easy));
    const auto marks = Marks();
    PlaceAskedPoints(marks);
    DragPointsToMarks(marks);
    ClickId(Page(IDD_FEATURES2), 1141);
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    EXPECT_EQ(Check(), std::vector<std::string>{});
    head3& head = *Doc().kernel3D->head;
    // Hashes the texture bytes, then each vertex position in list order, chaining all into one
    // value.
    auto hashes = [&] {
        uint64_t h = fnv(head.texture->rgb.data(), head.texture->rgb.size());
        for (int v = head.vertices.first(); v != -1; v = head.vertices.nextOf(v))
            h = fnv(&head.vertices[v].position, sizeof(vector3<double>), h);
        return h;
    };
    const uint64_t before = hashes();
    const std::vector<uint8_t> bytes = Doc().kernel2D->FileBytes();
    // "Use New Photo", then the new photo's start page is left by Escape.
    const std::string other = MakePhoto(800, 600, "wizard:");
    int refiningThen = 0, photoNumberThen = 0;
    // The handler reads the frame and document while the refinement photo's start page is open,
    // then leaves the page with Escape.
    LoadPhotoWith(
        other,
        [&](HWND) {
            refiningThen = Frame().refining;
            photoNumberThen = Doc().photoNumber;
            driver.Key(VK_ESCAPE);
        },
        ID_PICT_FROM_OTHER);
    EXPECT_EQ(refiningThen, 1);
    EXPECT_EQ(photoNumberThen, -1);  // the start page shows it negative
    // After Escape the photo number is back at 0, the refinement is off and the model page is open
    // again.
    EXPECT_EQ(Doc().photoNumber, 0);
    EXPECT_EQ(Doc().refineMode, 0);
    EXPECT_EQ(Doc().stage, svc::kStageModelled);
    EXPECT_NE(Frame().modelDialog, nullptr);
    EXPECT_EQ(Doc().kernel2D->FileBytes(), bytes);
    EXPECT_EQ(hashes(), before);
    EXPECT_EQ(Check(), std::vector<std::string>{});
}

// The first start page turns the picture once (quarterTurns 1). After going back and clicking 372
// and 371 on the second start page, the original rebuilt from the record must match the page's
// picture pixel for pixel, and quarterTurns must read 0.
TEST_F(FlowCancelTest, BackToTheStartPageKeepsTheOrientationOfTheRecord) {
    // Turned left on the first start page; on the second one flipped.
    StartChoices first;
    LoadPhotoWith(photo_, [this, first](HWND d) {
        driver.ClickControl(Control(d, 370));
        FillStartPage(d, first);
    });
    ASSERT_EQ(Doc().kernel2D->quarterTurns, 1);
    CWinBmp shown;
    driver.OnNextModal([&](HWND d) {
        driver.ClickControl(Control(d, 372));
        driver.ClickControl(Control(d, 371));
        driver.ClickControl(Control(d, IDOK));
        // Copied inside the handler, while the page is still open and before its picture is
        // scaled.
        shown = Doc().kernel2D->photo;  // the page's picture, before scaling
    });
    ClickId(Page(IDD_FEATURES2), 1107);
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStagePhoto);
    CKernel2D& k = *Doc().kernel2D;
    CWinBmp rebuilt;
    // LoadOrigBmp rebuilds the original from the record and must report success (greater than 0)
    // before the sizes and pixels are compared.
    ASSERT_GT(k.LoadOrigBmp(&rebuilt, 2, 0, 0), 0);
    ASSERT_EQ(rebuilt.GetWidth(), shown.GetWidth());
    ASSERT_EQ(rebuilt.GetHeight(), shown.GetHeight());
    int differ = 0;
    for (int y = 0; y < shown.GetHeight(); ++y)
        for (int x = 0; x < shown.GetWidth(); ++x) {
            const CPixel32 a = rebuilt.GetPixel(x, y), b = shown.GetPixel(x, y);
            // Only R, G and B are compared; a pixel counts as different when any of them differs.
            differ += a.GetR() != b.GetR() || a.GetG() != b.GetG() || a.GetB() != b.GetB();
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(k.quarterTurns, 0);
    EXPECT_EQ(Check(), std::vector<std::string>{});
}

// Three ways a new photo can fail from the point page: the start page left by Escape, both the
// photo and head dialogs cancelled, or a file that is no picture. Each must give back the point
// page with its points, its photo bytes and no head import.
TEST_F(FlowCancelTest, CancelledNewPhotoGivesThePageBack) {
    ASSERT_TRUE(LoadPhoto(photo_, StartChoices{}));
    const auto marks = Marks();
    EXPECT_EQ(PlaceAskedPoints(marks), 3);
    const int points = Doc().kernel2D->head->photoPoints.count();
    const std::vector<uint8_t> bytes = Doc().kernel2D->FileBytes();
    const std::string other = MakePhoto(800, 600, "wizard:");
    const std::string broken = tmp_.path() + "/broken.jpg";
    std::ofstream(broken) << "no picture";
    struct Case {
        const char* what;
        std::function<void()> answers;
    } cases[] = {
        {"start page left by Escape",
         [&] {
             // The photo dialog accepts the other picture; then Escape leaves its start page.
             driver.OnNextFileDialog([&](brv::FileDialogSession& s) { return s.Accept(other) ? IDOK : IDCANCEL; });
             driver.OnNextModal([this](HWND) { driver.Key(VK_ESCAPE); });
         }},
        {"photo and head dialogs cancelled",
         [&] {
             // Two cancels: the photo dialog, then the head dialog that follows it.
             driver.OnNextFileDialog([](brv::FileDialogSession&) { return IDCANCEL; });
             driver.OnNextFileDialog([](brv::FileDialogSession&) { return IDCANCEL; });
         }},
        {"a file that is no picture",
         [&] {
             driver.OnNextFileDialog([&](brv::FileDialogSession& s) { return s.Accept(broken) ? IDOK : IDCANCEL; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases run one after another on the same document, so each starts from the state the
        // one before left.
        ASSERT_NE(Page(IDD_FEATURES2), nullptr);
        c.answers();
        // The import is sent as a WM_COMMAND message, reaching the command through the frame's
        // message handling.
        driver.Run([&] { Frame().SendMessage(WM_COMMAND, ID_IMPORT_PIC, 0); });
        driver.Pump();
        EXPECT_EQ(Doc().stage, svc::kStagePhoto);
        EXPECT_NE(Page(IDD_FEATURES2), nullptr);
        EXPECT_NE(Frame().pointDialog, nullptr);
        EXPECT_EQ(Doc().kernel2D->head->photoPoints.count(), points);
        EXPECT_EQ(Doc().kernel2D->FileBytes(), bytes);
        EXPECT_EQ(App().objHeadImported, 0);
        EXPECT_EQ(Check(), std::vector<std::string>{});
    }
}
