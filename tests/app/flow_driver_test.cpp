// The frame's side of the work flow: the step codes the pages send, the
// close question, the step commands' guards, progress and wait cursor, and
// the automatic lines.

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include <filesystem>
#include <fstream>

#include "model/topology.h"
#include "seams/workflow.h"

namespace {

// The flow commands that reached the frame, and whether the code's sender
// had returned by then.
struct Delivered {
    // Command id that reached the frame's command routing.
    UINT id;
    // True only when the command arrived after NextFunction had returned, meaning it was posted
    // rather than sent from inside the call.
    bool afterCaller;
};
// A function-local static, so the frame that the framework creates through DYNCREATE and the tests
// share one list without the frame holding a pointer to the fixture.
std::vector<Delivered>& delivered() {
    static std::vector<Delivered> d;
    return d;
}
// Set by Send inside the driver.Run lambda once NextFunction returns; the frame reads it at the
// moment each command arrives.
bool callerReturned = false;
// Interception happens only while this is true; otherwise every command takes the real frame's
// routes.
bool recording = false;

// The real main frame with its command routing intercepted, so that step commands are captured
// instead of carried out.
class StepRecordingFrame : public CMainFrame {
    DECLARE_DYNCREATE(StepRecordingFrame)
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
        // Only CN_COMMAND notifications with ids from 32700 to 33100 inclusive, other than
        // ID_UNDO, are captured. Returning TRUE marks them handled, so the real handler never
        // runs.
        if (recording && code == CN_COMMAND && id >= 32700 && id <= 33100 && id != ID_UNDO) {
            delivered().push_back({id, callerReturned});
            return TRUE;
        }
        return CMainFrame::OnCmdMsg(id, code, extra, info);
    }
};
// Lets RUNTIME_CLASS in the document template create this frame in place of CMainFrame.
IMPLEMENT_DYNCREATE(StepRecordingFrame, CMainFrame)

}  // namespace

class FlowDriverTest : public ShellTest {
protected:
    // Builds a fresh application whose single-document template uses the recording frame, then
    // opens an empty document so the frame and document exist for each test.
    void SetUp() override {
        ShellTest::SetUp();
        delivered().clear();
        recording = false;
        app = std::make_unique<CFaceApp>();
        app->pictureEditorMode = 0;
        auto* t =
            new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CFaceDoc), RUNTIME_CLASS(StepRecordingFrame), nullptr);
        app->AddDocTemplate(t);
        // OpenDocumentFile with no path makes a new document together with its frame.
        driver.Run([&] { t->OpenDocumentFile(nullptr); });
        // An assertion failing here stops the test before any Frame() call can run on a missing
        // frame.
        ASSERT_NE(app->Frame(), nullptr);
        // No first tick: the commands are sent by the tests.
        driver.Run([&] { Frame().KillTimer(kStartTimer); });
    }
    // Recording is switched off first, so commands sent while the shell shuts down reach the real
    // frame.
    void TearDown() override {
        recording = false;
        ShellTest::TearDown();
    }
    // Sends the code as a page does and lets the program run on.
    std::vector<Delivered> Send(int code) {
        // Cleared so the returned list holds only the commands caused by this code.
        delivered().clear();
        recording = true;
        // Stays false while NextFunction runs, so a command delivered synchronously inside it is
        // recorded with afterCaller false.
        callerReturned = false;
        driver.Run([&] {
            Frame().NextFunction(code);
            callerReturned = true;
        });
        // Runs the posted messages, so commands that NextFunction posted land now, when
        // callerReturned is already true.
        driver.Pump();
        recording = false;
        // Returns a copy, so a later Send clearing the list leaves earlier results intact.
        return delivered();
    }
};

TEST_F(FlowDriverTest, StepCodesArePostedToTheirCommands) {
    // Every step command is enabled at the model stage.
    Doc().stage = svc::kStageModelled;
    struct Case {
        int code;
        // An id of 0 means the code is expected to cause no command at all.
        UINT id;  // 0: nothing sent
    };
    // Codes not in the named set (1, 3 and 100 here) are expected to fall through to ID_DUMMY.
    const std::vector<Case> cases{
        {svc::kStepStart, ID_START_WORK}, {svc::kStepStart2, ID_START_WORK},
        {svc::kStepNewPhoto, ID_IMPORT_PIC}, {svc::kStepNewPhoto2, ID_IMPORT_PIC},
        {svc::kStepCamera, ID_CAMERA_MODE}, {svc::kStepCamera2, ID_CAMERA_MODE},
        {svc::kStepBackToCrop, ID_BACK_PICTURE}, {svc::kStepModel, ID_MEDAL_MODE},
        {svc::kStepPoints, ID_PHOTO_MODE}, {svc::kStepProperties, ID_PROPERTIES}, {svc::kStepNone, 0},
        {svc::kStepPhotoImported, 0}, {svc::kStepProjectOpened, 0}, {svc::kStepRecentOpened, 0},
        {svc::kStepOpenProject, ID_FILE_OPEN_FAC}, {svc::kStepPastePicture, ID_PASTE_PICTURE},
        {svc::kStepScan, ID_SCAN}, {svc::kStepRefineNewPhoto, ID_PICT_FROM_OTHER},
        {svc::kStepRefinePresentView, ID_PICT_FROM_TEMP}, {1, ID_DUMMY}, {3, ID_DUMMY}, {100, ID_DUMMY},
    };
    for (const Case& c : cases) {
        const std::vector<Delivered> got = Send(c.code);
        if (c.id == 0) {
            EXPECT_TRUE(got.empty()) << c.code;
            continue;
        }
        // Exactly one command per code; a duplicate post would fail here.
        ASSERT_EQ(got.size(), 1u) << c.code;
        EXPECT_EQ(got[0].id, c.id) << c.code;
        // A true value shows the command was posted and handled after the page's call had
        // returned.
        EXPECT_TRUE(got[0].afterCaller) << c.code;
    }
}

TEST_F(FlowDriverTest, CloseQuestionEndsWithZeroOrStartsAgain) {
    // Queues IDNO for the next message box, and the test expects a refusal to post ID_START_WORK.
    driver.AnswerNextMessageBox(IDNO);
    const std::vector<Delivered> got = Send(svc::kStepAskQuit);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, ID_START_WORK);
    // Exactly one box, so the question is asked once per code.
    auto boxes = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you really want to close this program?");
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_FALSE(driver.Exited());
    driver.AnswerNextMessageBox(IDYES);
    // Called directly rather than through Send, so recording is off and the exit path runs for
    // real.
    driver.Run([&] { Frame().NextFunction(svc::kStepAskQuit); });
    ASSERT_TRUE(driver.Exited());
    // Exit code 0 is expected after the user confirms.
    EXPECT_EQ(*driver.ExitCode(), 0);
}

TEST_F(FlowDriverTest, StepThreeBeforeAPhotoOnlyBeeps) {
    Doc().stage = svc::kStagePhoto;
    // Counted beforehand so that beeps made during setup are not counted.
    const size_t beeps = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size();
    driver.Run([&] { Frame().OnMedalMode(); });
    EXPECT_EQ(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size(), beeps + 1);
    EXPECT_EQ(Frame().modelDialog, nullptr);
    // The stage stays at photo, so a refused step changes nothing but the beep.
    EXPECT_EQ(Doc().stage, svc::kStagePhoto);
}

TEST_F(FlowDriverTest, PropertiesOpenThePageOfTheStage) {
    Doc().stage = svc::kStagePhoto;
    driver.Run([&] { Frame().OnProperties(); });
    // At the photo stage the point page is opened and its pointer is kept on the frame.
    ASSERT_NE(Frame().pointDialog, nullptr);
    EXPECT_NE(brv::HeadlessDriver::FindDialog(IDD_FEATURES2), nullptr);
    // Again: the steps' pages are closed first, so a fresh one opens.
    driver.Run([&] { Frame().OnProperties(); });
    // Pumped so that the page closed by the second call is destroyed before the lookup.
    driver.Pump();
    EXPECT_NE(brv::HeadlessDriver::FindDialog(IDD_FEATURES2), nullptr);
    Doc().stage = svc::kStagePerspective;
    driver.Run([&] { Frame().OnProperties(); });
    EXPECT_NE(brv::HeadlessDriver::FindDialog(IDD_FEATURES3), nullptr);
    // The perspective page is hidden here, so the check for stage 2600 cannot see a leftover page.
    driver.Run([&] { Frame().HideModelessDialogs(); });
    // A stage value for which neither point page is expected to open.
    Doc().stage = 2600;
    driver.Run([&] { Frame().OnProperties(); });
    EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_FEATURES2), nullptr);
    EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_FEATURES3), nullptr);
}

TEST_F(FlowDriverTest, RefinementCommandsOnlyAtTheModelStage) {
    Doc().stage = svc::kStagePerspective;
    // Recording is on so that any command these calls post would be captured; at the perspective
    // stage none may be.
    recording = true;
    driver.Run([&] { Frame().OnPictFromOther(); });
    driver.Run([&] { Frame().OnPictFromTemp(); });
    recording = false;
    EXPECT_TRUE(delivered().empty());
    // Neither the photo number nor the refining flag may move when the command is refused.
    EXPECT_EQ(Doc().photoNumber, 0);
    EXPECT_EQ(Frame().refining, 0);
    Doc().stage = svc::kStageModelled;
    recording = true;
    driver.Run([&] { Frame().OnPictFromOther(); });
    recording = false;
    EXPECT_EQ(Doc().photoNumber, 1);
    // OnPictFromOther sets refine mode 2; the present-view test expects 1 from OnPictFromTemp.
    EXPECT_EQ(Doc().refineMode, 2);
    EXPECT_EQ(Frame().refining, 1);
    ASSERT_EQ(delivered().size(), 1u);
    // The new photo is asked for by posting ID_IMPORT_PIC, which is captured here, so no import
    // dialog runs.
    EXPECT_EQ(delivered()[0].id, ID_IMPORT_PIC);
    // A second one before the model stage is reached again does nothing.
    Doc().stage = svc::kStagePhoto;
    driver.Run([&] { Frame().OnPictFromOther(); });
    // Still 1: the second call, made at the photo stage, does not count another photo.
    EXPECT_EQ(Doc().photoNumber, 1);
}

// Runs on the shared fixture of the flow header: real views and pages, and photos with known
// marks.
class FlowStepsTest : public FlowTest {};

TEST_F(FlowStepsTest, TooFewPointsReturnToStepOneWithProgressAndCursorGone) {
    ASSERT_TRUE(StartProgram());
    ShowAlone(Orig2D(), 1600, 900);
    const std::string photo = MakePhoto(600, 800);
    ASSERT_FALSE(photo.empty());
    ASSERT_TRUE(LoadPhoto(photo, StartChoices{}));
    head2& m = *Doc().kernel2D->head;
    struct Case {
        std::vector<double> weights;
        bool passes;
    };
    // The weights decide together with the count: twenty points at 0.9 are refused, eleven at 1.0
    // and three at 5 pass, and two at 5 are refused.
    const std::vector<Case> cases{
        {std::vector<double>(20, 0.9), false},
        {std::vector<double>(11, 1.0), true},
        {{5, 5, 5}, true},
        {{5, 5}, false},
    };
    // The points are the head's, where the photo shows them: a check passed
    // leads to a camera.
    const std::map<std::string, vector2<double>> marks = Marks();
    // Names of rows that GoodInfoCode accepts and that have a mark, in table order; the cases take
    // them from the front.
    std::vector<std::string> names;
    {
        CString code;
        for (int row = 0; GetFeaturePointInfo(row, &code); ++row)
            if (GoodInfoCode(0, code) && marks.count(std::string(code.View()))) names.emplace_back(code.View());
    }
    // At least 20, so the first case has enough names to fill.
    ASSERT_GE(names.size(), 20u);
    for (const Case& c : cases) {
        // Emptied so that each case starts with only its own points.
        m.photoPoints.remove_all();
        for (size_t i = 0; i < c.weights.size(); ++i) {
            const Index<featurepoint2> p = m.photoPoints.add_new(names[i].c_str());
            m.photoPoints[p].weight = c.weights[i];
            m.photoPoints[p].position = marks.at(names[i]);
        }
        // Baseline count, so only the box raised by this case is compared.
        const size_t boxes = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox).size();
        // Reset each round, because a passing case leaves the stage at perspective.
        Doc().stage = svc::kStagePhoto;
        // "Pro": a passed check leads to the curve page.
        App().proMode = 1;
        driver.Run([&] { Frame().OnCameraMode(); });
        // Pumped so that the work posted by the camera step finishes before the checks.
        driver.Pump();
        auto all = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox);
        if (c.passes) {
            EXPECT_EQ(all.size(), boxes) << c.weights.size();
            EXPECT_EQ(Doc().stage, svc::kStagePerspective) << c.weights.size();
            EXPECT_NE(Frame().curveDialog, nullptr);
        } else {
            ASSERT_EQ(all.size(), boxes + 1) << c.weights.size();
            EXPECT_EQ(all.back().text, "Too few points on the photo.");
            EXPECT_EQ(all.back().caption, "Error");
            EXPECT_EQ(Doc().stage, svc::kStagePhoto);
            EXPECT_NE(Frame().pointDialog, nullptr);
        }
        // Pass or fail, the wait cursor and progress window must be gone afterwards.
        EXPECT_FALSE(driver.Backend().WaitCursorShown()) << c.weights.size();
        EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_PROGRESS), nullptr) << c.weights.size();
        // Hides the pages, so the next case starts without the previous case's page.
        driver.Run([&] { Frame().HideModelessDialogs(); });
    }
}

// A camera search that finds no camera for the marks says so and leaves the
// user on the point page: no lines, no fit, no texture with a camera of
// another photo. Marks all on one point, bunched into a few pixels, or a
// face drawn at 2 % of its size are refused; the marks as the photo shows
// them go on to the model.
TEST_F(FlowStepsTest, ARefusedCameraIsToldAndKeepsThePointPage) {
    ASSERT_TRUE(StartProgram());
    ShowAlone(Orig2D(), 1600, 900);
    const std::string photo = MakePhoto(600, 800);
    ASSERT_FALSE(photo.empty());
    ASSERT_TRUE(LoadPhoto(photo, StartChoices{}));
    // Outside "Pro" mode a passing check goes on to the model stage, as the last case expects.
    App().proMode = 0;
    const std::map<std::string, vector2<double>> marks = Marks();
    struct Case {
        const char* name;
        double scale;  // about the marks' centre; 0 puts all on one point
        bool refused;
    };
    const Case cases[] = {
        {"on one point", 0.0, true},
        {"within a few pixels", 0.004, true},
        {"a face 2 % of its size", 0.02, true},
        {"as shown", 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The template is reloaded each round, so a fit from an earlier case does not carry over.
        driver.Run([&] { Doc().LoadTHEResource(unsigned(Doc().templateId), true); });
        head2& m = *Doc().kernel2D->head;
        m.photoPoints.remove_all();
        head3& head = *Doc().kernel3D->head;
        CString code, mirror;
        double weight = 0;
        vector2<double> centre(0, 0);
        std::vector<std::pair<CString, double>> rows;
        for (int row = 0; GetFeaturePointInfo(row, &code, &mirror, &weight); ++row) {
            // Rows are kept only when GoodInfoCode accepts the code and the 3D head has a point of
            // that name.
            if (!GoodInfoCode(0, code) || head.getFeaturepoint(code, true) == -1) continue;
            if (!marks.count(std::string(code.View()))) continue;
            rows.emplace_back(code, weight);
            centre += marks.at(std::string(code.View()));
        }
        // More than ten rows are needed, so the "as shown" case has enough points to be accepted.
        ASSERT_GT(rows.size(), 10u);
        centre = centre * (1.0 / double(rows.size()));
        for (const auto& [name, w] : rows) {
            const Index<featurepoint2> p = m.photoPoints.add_new(name);
            m.photoPoints[p].weight = w;
            // Scaled about the mean: with scale 0.02, a mark 100 pixels right of the centre lands
            // 2 pixels right of it; with 0 every mark lands on the centre.
            m.photoPoints[p].position = centre + (marks.at(std::string(name.View())) - centre) * c.scale;
        }
        // A fresh recording window, so `opened` lists only this case's long steps.
        RecordingProgress* progress = RecordProgress();
        const size_t boxes = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox).size();
        // Kept so that a refusal can be shown to leave the overlay's camera untouched.
        const vector3<double> eye = Overlay().Core()->core().eye();
        Doc().stage = svc::kStagePhoto;
        driver.Run([&] { Frame().OnCameraMode(); });
        driver.Pump();
        const auto all = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox);
        bool geometry = false;
        // True if any long step opened with the geometry caption.
        for (const auto& [caption, steps] : progress->opened) geometry |= caption == "Changing geometry";
        if (c.refused) {
            EXPECT_EQ(all.size(), boxes + 1);
            // Guards all.back(), so a missing box fails once without reading past the list.
            if (all.size() > boxes) {
                EXPECT_EQ(all.back().text, "No perspective fits the points on the photo.");
                EXPECT_EQ(all.back().caption, "Error");
            }
            EXPECT_EQ(Doc().stage, svc::kStagePhoto);
            EXPECT_NE(Frame().pointDialog, nullptr);
            EXPECT_EQ(Frame().modelDialog, nullptr);
            // A refused camera must not reach the geometry step.
            EXPECT_FALSE(geometry);
            EXPECT_EQ(Overlay().Core()->core().eye(), eye);
        } else {
            EXPECT_EQ(all.size(), boxes);
            EXPECT_EQ(Doc().stage, svc::kStageModelled);
            EXPECT_TRUE(geometry);
        }
        EXPECT_FALSE(driver.Backend().WaitCursorShown());
        EXPECT_EQ(brv::HeadlessDriver::FindDialog(IDD_PROGRESS), nullptr);
        driver.Run([&] { Frame().HideModelessDialogs(); });
    }
}

// A JPEG cut short loads as far as its data goes, and the user is told the
// picture is damaged; the whole file loads without a word.
TEST_F(FlowStepsTest, CutShortJpegLoadsWithAWarning) {
    ASSERT_TRUE(StartProgram());
    ShowAlone(Orig2D(), 1600, 900);
    const std::string whole = MakePhoto(600, 800);
    ASSERT_FALSE(whole.empty());
    const std::string cut = tmp_.path() + "/cut.jpg";
    {
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file must exceed 10000 bytes, so that the cut copy still holds readable data.
        ASSERT_GT(bytes.size(), 10000u);
        // Keeps the first 45 %: a 20000-byte file gives a 9000-byte copy.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 45 / 100);
    }
    struct Case {
        std::string path;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {whole, {}},
        {cut, {"Damaged file: " + cut + "! Only a part of the picture could be read./Brivanta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox).size();
        EXPECT_TRUE(LoadPhoto(c.path, StartChoices{}));
        std::vector<std::string> shown;
        for (const auto& e : driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
            shown.push_back(e.text + "/" + e.caption);
        // Drops the boxes raised before this load, leaving only its own.
        shown.erase(shown.begin(), shown.begin() + long(before));
        EXPECT_EQ(shown, c.boxes);
        // Both files give 576 by 768, so the cut file keeps the full picture size even though part
        // of its data is missing.
        EXPECT_EQ(Doc().kernel2D->photo.GetHeight(), 768);
        EXPECT_EQ(Doc().kernel2D->photo.GetWidth(), 576);
        driver.Run([&] { Frame().HideModelessDialogs(); });
    }
}

TEST_F(FlowStepsTest, AutomaticLinesNeedTwoPoints) {
    ASSERT_TRUE(StartProgram());
    CFaceDoc& d = Doc();
    // Loads template 101 inside the driver, so its messages are handled as the program would
    // handle them.
    driver.Run([&] { d.LoadTHEResource(101, true); });
    head2& m = *d.kernel2D->head;
    head3& head = *d.kernel3D->head;
    // Brings the head up to date before its lines are looked up.
    head.set_actual();
    m.photoPoints.remove_all();
    // Drop the head's own automatic lines: they are made again.
    CString code, type;
    std::vector<std::string> automatic;
    // Lines whose type column reads "3333" are collected as automatic ones.
    for (int row = 0; GetFeatureLineInfo(row, &code, nullptr, &type); ++row)
        if (GoodInfoCode(0, code) && type == "3333") automatic.push_back(std::string(code.View()));
    ASSERT_FALSE(automatic.empty());
    // The first automatic line gets all its points on the photo, the second
    // one point only.
    dynarray<CString> first, second;
    GetFeatureLinePoints(automatic[0].c_str(), &first);
    GetFeatureLinePoints(automatic[1].c_str(), &second);
    ASSERT_GE(first.size(), 2);
    for (int i = 0; i < first.size(); ++i) {
        // The i-th point is placed at (10·i, 20), so the line's order can be checked below.
        const Index<featurepoint2> p = m.photoPoints.add_ifnew(first[i]);
        m.photoPoints[p].position = vector2<double>(10.0 * i, 20);
    }
    // Only the first point of the second line is placed, leaving it with one point on the photo.
    if (second.size() > 0) {
        const Index<featurepoint2> p = m.photoPoints.add_ifnew(second[0]);
        m.photoPoints[p].position = vector2<double>(5, 5);
    }
    // Recorded before the run, to tell a line the head already had from one made by the run.
    const bool firstOnHead = head.getFeatureline(automatic[0].c_str(), true) != -1;
    driver.Run([&] { Frame().CreateAutomaticLines(); });
    const Index<featureline2> l = m.photoLines.get(automatic[0].c_str());
    ASSERT_NE(l, -1);
    // The photo line takes every placed point, in the same order as the line's point list.
    EXPECT_EQ(m.photoLines[l].count(), first.size());
    int i = 0;
    for (int q = m.photoLines[l].first(); q != -1; q = m.photoLines[l].nextOf(q), ++i)
        EXPECT_EQ(m.photoLines[l][q].position, vector2<double>(10.0 * i, 20));
    bool sharedPoint = false;
    for (int k = 0; k < first.size(); ++k)
        if (second.size() > 0 && first[k] == second[0]) sharedPoint = true;
    // Checked only when the second line's single placed point is not also one of the first line's
    // points.
    if (!sharedPoint) {
        EXPECT_EQ(m.photoLines.get(automatic[1].c_str()), -1);
    }
    // The head's lines: made from its bound points (kept when present).
    const Index<featureline3> l3 = head.getFeatureline(automatic[0].c_str(), true);
    ASSERT_NE(l3, -1);
    if (!firstOnHead) {
        // A head line made by the run is expected to have at least two points.
        EXPECT_GE(head.featurelines[l3].count(), 2);
    }
    // A second run leaves what exists.
    const int count = m.photoLines.count();
    driver.Run([&] { Frame().CreateAutomaticLines(); });
    EXPECT_EQ(m.photoLines.count(), count);
}

TEST_F(FlowStepsTest, PresentViewBecomesTheRefinementPhoto) {
    ASSERT_TRUE(StartProgram());
    CFaceDoc& d = Doc();
    // Set before loading, so the document and the loaded template agree.
    d.templateId = 122;
    driver.Run([&] { d.LoadTHEResource(122, true); });
    driver.Run([&] { Frame().OnViews2A(); });
    // With a 1211 by 811 client, the expected `right` is 1211/2 = 605, rounded down to a multiple
    // of 4 (604), plus 4: 608; the expected `bottom` is 808 + 4 = 812.
    SizeFrameClient(1211, 811);
    d.stage = svc::kStageModelled;
    driver.Run([&] { Frame().OnPictFromTemp(); });
    driver.Pump();
    CRect client;
    Frame().GetClientRect(&client);
    CKernel2D& k = *d.kernel2D;
    EXPECT_EQ(k.right, (client.Width() / 2) / 4 * 4 + 4);
    EXPECT_EQ(k.bottom, client.Height() / 4 * 4 + 4);
    EXPECT_EQ(k.photo.GetHeight(), 768);
    EXPECT_EQ(d.photoNumber, 1);
    // The present view sets refine mode 1, while a new photo sets 2.
    EXPECT_EQ(d.refineMode, 1);
    EXPECT_EQ(d.stage, svc::kStagePerspective);
    EXPECT_NE(Page(IDD_FEATURES3), nullptr);
    head2& m = *k.head;
    EXPECT_GT(m.photoPoints.count(), 10);
    // Every point projected from the view must fall inside the captured photo.
    for (int q = m.photoPoints.first(); q != -1; q = m.photoPoints.nextOf(q)) {
        const vector2<double> p = m.photoPoints[q].position;
        EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < k.photo.GetWidth() && p.y < k.photo.GetHeight())
            << m.photoPoints[q].name();
    }
    EXPECT_FALSE(driver.Backend().WaitCursorShown());
}

TEST_F(FlowStepsTest, DazFiguresAndTheExchangeSideFiles) {
    ASSERT_TRUE(StartProgram());
    // The exchange folder is created under the test's temporary folder.
    const std::string exchangeDir = tmp_.path() + "/prog/resources/Brivanta";
    std::filesystem::create_directories(exchangeDir);
    std::filesystem::create_directories(tmp_.path() + "/prog/bin");
    // Points the program at prog/bin/, next to which the resources folder was created.
    svc::app().state().programFolder = tmp_.path() + "/prog/bin/";
    App().dazMode = 2;
    CFaceDoc& d = Doc();
    for (const char* figure : {"M3", "V4", "Other"}) {
        // Written again each round, because the previous round's run removed them.
        for (const char* ext : {"bmp", "dsx"}) std::ofstream(exchangeDir + "/kv3d." + ext) << "x";
        // Cleared so that the vertex count reflects only this round's template.
        driver.Run([&] { d.kernel3D->head->clear(); });
        App().dazFigure = figure;
        d.photoNumber = 0;
        d.stage = svc::kStagePhoto;
        driver.Run([&] { Frame().FeatureToolPhoto(); });
        // After the run both exchange files are expected to be gone.
        for (const char* ext : {"bmp", "dsx"})
            EXPECT_FALSE(std::filesystem::exists(exchangeDir + "/kv3d." + ext)) << figure << ext;
        // M3 and V4 bring their template; "Other" without an exchange file none.
        EXPECT_EQ(d.kernel3D->head->vertices.count() > 0, std::string(figure) != "Other") << figure;
        EXPECT_NE(Page(IDD_FEATURES2), nullptr) << figure;
        driver.Run([&] { Frame().HideModelessDialogs(); });
    }
    App().dazMode = 0;
}
