// The seams between the model and fitting code and the application, views
// and dialogs, exercised through the shared fakes.
#include "seams/app.h"

#include <gtest/gtest.h>

#include "seams/dialogs.h"
#include "foundation/random.h"
#include "seams/workflow.h"
#include "tests/support/fakes.h"
#include "seams/views.h"

namespace {

TEST(Services, DefaultsWithoutAnInstalledShell) {
    // The shell is cleared so that svc::app() falls back to its built-in state.
    svc::setApp(nullptr);
    const svc::AppState& app = svc::app().state();
    EXPECT_EQ(app.pictureEditor, 1);
    EXPECT_EQ(app.dazMode, 0);
    EXPECT_EQ(app.headImport, 0);
    // The default language is 1033.
    EXPECT_EQ(app.language, 1033);
    EXPECT_EQ(app.headGroupKeyword, "head");
    EXPECT_EQ(app.faceKeyword, "skinface");
    EXPECT_EQ(app.altFaceKeyword, "skinhead");
    EXPECT_EQ(app.lipKeyword, "lip");
    EXPECT_EQ(app.eyeSocketKeyword, "eyesocket");
    EXPECT_EQ(svc::document(), nullptr);
    EXPECT_EQ(svc::mainFrame(), nullptr);
    EXPECT_EQ(svc::startPage(), nullptr);
    // Progress reports go nowhere but still say "go on".
    EXPECT_NE(svc::progress().Open(0, 18, "Mirroring", false), 0);
    EXPECT_EQ(svc::progress().Step(1), 1);
    EXPECT_NE(svc::progress().Close(), 0);
}

// FakeDocument answers GetView from its map and records each name asked for, in order, including
// names that are not found.
TEST(Services, ViewsByNameAndKind) {
    fakes::Services s;
    svc::FaceDocument* doc = svc::document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetViewEdit3D(), &s.viewEdit3D);
    EXPECT_EQ(doc->GetViewEdit2D3D(), &s.viewEdit2D3D);
    EXPECT_EQ(doc->GetViewOrigPhoto(), &s.viewOrigPhoto);
    EXPECT_EQ(doc->GetViewOrig2D(), &s.viewOrig2D);
    EXPECT_EQ(doc->GetView("NoSuchView"), nullptr);
    EXPECT_EQ((s.document.viewRequests),
              (std::vector<std::string>{"ViewEdit3D", "ViewEdit2D3D", "ViewOrigPhoto", "ViewOrig2D", "NoSuchView"}));
    // A view erased from the map is no longer found, so lookups are not cached.
    s.document.views.erase("ViewEdit3D");
    EXPECT_EQ(doc->GetViewEdit3D(), nullptr);

    // Repainting from the model clears the flag before the redraw.
    svc::FaceView* v = doc->GetViewEdit2D3D();
    v->redrawFlag = true;
    // FakeView::Redraw records redrawFlag as it stands, so the recorded false shows that the flag
    // was cleared before the redraw.
    v->RepaintFromModel();
    EXPECT_FALSE(v->redrawFlag);
    ASSERT_EQ(s.viewEdit2D3D.redrawFlagAtRedraw.size(), 1u);
    EXPECT_FALSE(s.viewEdit2D3D.redrawFlagAtRedraw[0]);
    // The edit 3D view was never touched, so it keeps the kLit display mode.
    EXPECT_EQ(s.viewEdit3D.displayMode, svc::ViewEdit3D::kLit);
}

TEST(Services, FakesRecordCalls) {
    fakes::Services s;
    svc::document()->CameraView();
    svc::document()->SetTitle("portrait");
    EXPECT_EQ(svc::document()->LoadTHEResource(), 1);
    svc::mainFrame()->Model();
    svc::mainFrame()->OnViews2();
    EXPECT_EQ(s.document.cameraViewCalls, 1);
    EXPECT_EQ(s.document.titles, std::vector<std::string>{"portrait"});
    EXPECT_EQ(s.document.loadTHEResourceCalls, 1);
    EXPECT_EQ(s.mainFrame.modelCalls, 1);
    EXPECT_EQ(s.mainFrame.views2Calls, 1);

    svc::Progress& p = svc::progress();
    // FakeProgress counts steps only while open, which makes three counted steps here. The third
    // counts even though it returns 0.
    p.Step(0);  // not open: not counted
    p.Open(0, 18, "Mirroring", false);
    p.Step(1);
    p.Step(2);
    s.progress.goOn = 0;  // the user pressed Stop
    EXPECT_EQ(p.Step(3), 0);
    p.Close();
    ASSERT_EQ(s.progress.opens.size(), 1u);
    EXPECT_EQ(s.progress.opens[0].high, 18);
    EXPECT_EQ(s.progress.opens[0].caption, "Mirroring");
    EXPECT_EQ(s.progress.steps, 3);
    EXPECT_EQ(s.progress.closes, 1);

    // DoModal copies answer into the caller's settings and returns result, so crop.left becomes
    // -1.
    s.startPage.result = svc::StartPage::kCancel;
    s.startPage.answer.left = -1;
    svc::CropSettings crop;
    EXPECT_EQ(svc::startPage()->DoModal(nullptr, &crop, nullptr), svc::StartPage::kCancel);
    EXPECT_EQ(crop.left, -1);

    fnd::vector2<double> px;
    // A translation by (10, 20, 0) maps (1, 2, 3) to (11, 22) once z is dropped. With hiddenBelowZ
    // at 0, the point at z=-3 reports 0.
    s.viewEdit2D3D.toPhoto = fnd::htraf3<double>(fnd::I33, {10, 20, 0});
    s.viewEdit2D3D.hiddenBelowZ = 0;
    EXPECT_EQ(svc::document()->GetViewEdit2D3D()->Coord3Dto2DBMP({1, 2, 3}, px), 1);
    EXPECT_EQ(px, fnd::vector2<double>(11, 22));
    EXPECT_EQ(svc::document()->GetViewEdit2D3D()->Coord3Dto2DBMP({1, 2, -3}, px), 0);

    // FakeApp only records the code, so the test keeps running.
    svc::app().EndProgram(0);
    EXPECT_EQ(s.app.endProgramCodes, std::vector<int>{0});

    // tables() returns the fake's own FaceTables by reference, so the row added through the
    // document shows up there.
    svc::document()->tables().groups.add().value = {1, 2, 3};
    EXPECT_EQ(s.document.faceTables.groups.size(), 1);
    // The chosen rows are unset until a head is read.
    for (int32_t row : {s.document.faceTables.headGroup, s.document.faceTables.faceMaterial,
                        s.document.faceTables.lipMaterial, s.document.faceTables.eyeSocketMaterial})
        EXPECT_EQ(row, -1);
}

// The pages' step codes reach whichever work flow is installed, in order; a
// recorder in the frame's place hands the place back when it goes.
TEST(Services, StepCodesGoToTheInstalledWorkFlow) {
    // With no work flow installed, sendStep has no target.
    svc::setWorkFlow(nullptr);
    svc::sendStep(svc::kStepCamera);  // nowhere to go: nothing happens
    // frame takes the empty place, and recorder, made inside the inner block, replaces frame.
    // recorder's destructor hands the place back to frame.
    fakes::RecordedSteps frame;
    {
        fakes::RecordedSteps recorder;
        EXPECT_EQ(svc::workFlow(), &recorder);
        const std::vector<int> codes{svc::kStepNewPhoto, svc::kStepCamera, svc::kStepModel, svc::kStepAskQuit};
        for (int code : codes) svc::sendStep(code);
        EXPECT_EQ(recorder.codes, codes);
    }
    EXPECT_EQ(svc::workFlow(), &frame);
    svc::sendStep(svc::kStepPoints);
    EXPECT_EQ(frame.codes, std::vector<int>{svc::kStepPoints});
}

// The Services destructor removes every fake and resets the random source.
TEST(Services, ScopeRestoresEverything) {
    {
        fakes::Services s;
        s.app.state().dazMode = 2;
        fnd::seedRandom(99);
        EXPECT_EQ(svc::app().state().dazMode, 2);
    }
    // With the shell removed, dazMode falls back to the default 0, not the 2 set inside the block.
    EXPECT_EQ(svc::app().state().dazMode, 0);
    EXPECT_EQ(svc::document(), nullptr);
    fnd::RandomSource fresh;
    // After the reset, the next process-wide value equals the first value of a new RandomSource,
    // so the earlier seedRandom(99) no longer counts.
    EXPECT_EQ(fnd::nextRandom(), fresh.next());  // reset to the start-up seed
}

}  // namespace
