// The work flow in a fresh process of the program (RunBrivanta over the
// headless backend): photo, start page, points, camera, curves, model, and
// the close question answered Yes.

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "seams/workflow.h"
#include "tests/support/fresh_process.h"

namespace {

// Drives the whole workflow in a freshly started process of the program and records what it sees
// for the parent test to check. The before hook arms answers for the first file dialog and for the
// start page that follows it. runFlow then runs as the only step. It sizes the frame and places
// the asked points by clicking where the known camera projects the head's feature points. It drags
// the placed points onto those marks, presses 1141 on the point page and then on the curve page,
// and answers Yes to the quit question. Each Put stores a value under a key, which the test reads
// back through Result::Get as text.
CViewOrig2D& photoView() { return *actdoc->GetViewOrig2D<CViewOrig2D>(); }

// Each coordinate is rounded to the nearest int with lround, so a client value of 12.5 becomes 13
// and 12.4 becomes 12.
CPoint clientOf(const vector2<double>& p) {
    const vector2<double> c = photoView().map.toClient(p);
    return CPoint(int(std::lround(c.x)), int(std::lround(c.y)));
}

// The first tick's photo dialog answers the photo; its start page is
// filled as a user does.
void answerPhoto(fresh::Child& c, const std::string& photo) {
    brv::HeadlessDriver& driver = c.driver;
    // A failed Accept turns into IDCANCEL, so the dialog is cancelled instead of being answered
    // with a path it refused.
    driver.OnNextFileDialog([photo](brv::FileDialogSession& s) { return s.Accept(photo) ? IDOK : IDCANCEL; });
    // The driver is captured by reference. It belongs to the child, so it lives as long as the
    // armed answer does.
    driver.OnNextModal([&driver](HWND d) {
        driver.ClickControl(brv::HeadlessDriver::FindControl(d, 1096));
        driver.ClickControl(brv::HeadlessDriver::FindControl(d, 1153));
        driver.ClickControl(brv::HeadlessDriver::FindControl(d, 1115));
        HWND edit = brv::HeadlessDriver::FindControl(d, 1114);
        driver.ClickControl(edit);
        driver.Key(VK_END);
        // Twenty Backspaces after End erase up to 20 characters of any prefilled text, so the name
        // the test expects is exactly "anna".
        for (int k = 0; k < 20; ++k) driver.Key(VK_BACK);
        driver.Type("anna");
        driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK));
    });
}

void runFlow(fresh::Child& c) {
    brv::HeadlessDriver& driver = c.driver;
    CMainFrame& frame = *dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    CFaceDoc& doc = *actdoc;
    // The first tick asks for the photo (answered before the start).
    if (doc.stage == svc::kStageEmpty) {
        // The first tick asks for the photo, so the clock is moved on by 400 and pumped while the
        // document is still empty. The armed dialog answers then run, and the stage afterwards is
        // expected to be 1000.
        driver.AdvanceClock(400);
        driver.Pump();
    }
    // The frame is restored and sized before any point is mapped to client coordinates, so the
    // photo view's client area is fixed while clicks are computed.
    driver.Run([&] { frame.ShowWindow(SW_RESTORE); });
    driver.Run([&] { frame.MoveWindow(0, 0, 1700, 1000); });
    driver.Pump();
    c.Put("stage.photo", doc.stage);
    c.Put("name", doc.state().name);
    // The marks through the known camera.
    const int w = doc.kernel2D->photo.GetWidth(), h = doc.kernel2D->photo.GetHeight();
    const ProjectionCore known = FlowCamera(w, h);
    // Chaining the two transforms gives one map from the head's 3D points to photo pixels. It is
    // applied as point * transform, and x and y of the result are taken.
    const htraf3<double> toPhoto = known.OpenGL2htraf() * known.cl2bmp_HTRAF3();
    head3& head = *doc.kernel3D->head;
    head.set_actual();
    std::map<std::string, vector2<double>> marks;
    // The list is walked with first/nextOf until -1. Marks are keyed by feature point name, so a
    // repeated name keeps the last position.
    for (int k = head.featurepoints.first(); k != -1; k = head.featurepoints.nextOf(k)) {
        const vector3<double> q = (head.featurepoints[k].point() * toPhoto).vec3();
        marks[head.featurepoints[k].name()] = vector2<double>(q.x, q.y);
    }
    int asked = 0;
    // At most 10 rounds run while the frame stays in tool 0 with mode 2. Each round reads the code
    // the photo view's current row asks for and clicks its mark. marks.at throws on a code with no
    // mark. The test expects exactly 3 points to be asked.
    for (int guard = 0; guard < 10 && frame.tool == 0 && frame.toolMode == 2; ++guard) {
        CString code;
        if (!GetFeaturePointInfo(photoView().currentRow, &code)) break;
        driver.Click(photoView().m_hWnd, clientOf(marks.at(std::string(code.View()))));
        ++asked;
    }
    c.Put("asked", asked);
    head2& m = *doc.kernel2D->head;
    for (int k = m.photoPoints.first(); k != -1; k = m.photoPoints.nextOf(k)) {
        auto it = marks.find(m.photoPoints[k].name());
        // Only points whose name has a mark are dragged. Any other point keeps the position the
        // page gave it.
        if (it != marks.end()) driver.Drag(photoView().m_hWnd, clientOf(m.photoPoints[k].position), clientOf(it->second), 6);
    }
    driver.ClickControl(brv::HeadlessDriver::FindControl(brv::HeadlessDriver::FindDialog(IDD_FEATURES2), 1141));
    driver.Pump();
    c.Put("stage.camera", doc.stage);
    c.Put("curvePage", brv::HeadlessDriver::FindDialog(IDD_FEATURES3) ? 1 : 0);
    driver.ClickControl(brv::HeadlessDriver::FindControl(brv::HeadlessDriver::FindDialog(IDD_FEATURES3), 1141));
    driver.Pump();
    c.Put("stage.model", doc.stage);
    // Records 0 when the head has no texture, so a missing texture fails the comparison with 1024
    // instead of dereferencing null.
    c.Put("texture", doc.kernel3D->head->texture ? doc.kernel3D->head->texture->width : 0);
    // The answer must be armed before NextFunction shows the question. Yes lets the program quit,
    // so the process exits and onExit records its code.
    driver.AnswerNextMessageBox(IDYES);
    driver.Run([&] { frame.NextFunction(svc::kStepAskQuit); });
}

}  // namespace

TEST(FlowFreshTest, TheWholeFlowInAFreshProcessEndsWithZero) {
    TempDir config, tmp;
    const std::string photo = tmp.path() + "/photo.jpg";
    // ImageMagick's convert writes its built-in logo image as a 1200x1600 JPEG. The "!" forces
    // that exact size regardless of aspect. A nonzero status from std::system fails the test
    // before the child starts.
    ASSERT_EQ(std::system(("/usr/bin/convert logo: -resize 1200x1600! -quality 92 " + photo + " 2>/dev/null").c_str()),
              0);
    fresh::Options o;
    o.args = {"--full"};
    o.configHome = config.path();
    o.tmpDir = tmp.path();
    o.before = [photo](fresh::Child& c) {
        c.driver.Backend().SetClock(1110000000, 5000);
        answerPhoto(c, photo);
    };
    o.steps = {[](fresh::Child& c) { runFlow(c); }};
    o.onExit = [](fresh::Child& c, int code) { c.Put("exit", code); };
    o.timeoutSeconds = 300;
    const fresh::Result r = fresh::Run(o);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    // "exit" is the code the child's onExit saw. It is checked together with the exit code
    // fresh::Run reports from outside.
    EXPECT_EQ(r.Get("exit"), "0");
    EXPECT_EQ(r.Get("stage.photo"), "1000");
    EXPECT_EQ(r.Get("name"), "anna");
    EXPECT_EQ(r.Get("asked"), "3");
    EXPECT_EQ(r.Get("stage.camera"), "2000");
    EXPECT_EQ(r.Get("curvePage"), "1");
    EXPECT_EQ(r.Get("stage.model"), "2500");
    EXPECT_EQ(r.Get("texture"), "1024");
}
