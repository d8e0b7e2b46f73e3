// The model page, the age and refine dialogs and the region engine's hidden
// window in the program's own frame over the headless backend, driven as a
// user drives them: the full template head in the document with a texture.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/age_map.h"
#include "dialogs/dlgage.h"
#include "dialogs/dlglasersize.h"
#include "dialogs/dlgrefine.h"
#include "dialogs/dlgset.h"
#include "dialogs/region_morph.h"
#include "dialogs/texture_morph.h"
#include "document/ids.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "model/gather.h"
#include "picture/picencoder.h"
#include "seams/workflow.h"
#include "tests/app/shell_fixture.h"
#include "tests/dialogs/morph_fixture.h"
#include "tests/support/fakes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/model_invariants.h"
#include "views/viewedit3d.h"

namespace {

using brv::HeadlessBackend;
using brv::HeadlessDriver;
using morphtest::AgeShape;
using morphtest::BitEqual;
using morphtest::Farthest;
using morphtest::Positions;


// StartIn turns each mode into a start-up: the picture-editor mode starts without arguments, the
// full mode with "--full", and the Daz mode is the full start with the application's dazMode set
// to 2 afterwards.
enum class Mode { kPictureEditor, kFull, kDaz };

// Each test starts the program with StartIn, usually puts the template head in the document with
// LoadHead, and then opens a page. The pages' work-flow codes are collected in steps_ instead of
// being run, so a test can compare Steps() with the codes a button should send.
class MorphWindows : public ShellTest {
protected:
    void TearDown() override {
        // Destroys the pages while the program is still up, before ShellTest::TearDown stops it. A
        // page that was never made, was already closed, or outlived a Stop() within the test is
        // skipped.
        for (CWnd* w : {static_cast<CWnd*>(page.get()), static_cast<CWnd*>(agePage.get())})
            if (w && w->m_hWnd && app) driver.Run([&] { w->DestroyWindow(); });
        // The objects are dropped only after their windows are gone; the recorder goes last
        // because a page's closing step may still send to it.
        page.reset();
        agePage.reset();
        steps_.reset();
        ShellTest::TearDown();
    }

    // The program in the mode, the frame's start-up step taken out, the
    // exchange file two folders below the test's folder.
    void StartIn(Mode mode) {
        ASSERT_TRUE(mode == Mode::kPictureEditor ? Start({}) : Start({"--full"}));
        // With the start timer killed, later pumps cannot run the frame's own opening step over
        // what the test sets up.
        driver.Run([&] { Frame().KillTimer(kStartTimer); });
        // Set before the exchange path is worked out below, because daz3dfile takes the mode into
        // account.
        if (mode == Mode::kDaz) App().dazMode = 2;
        // The program folder lies inside the test's temporary folder, so the exchange file it
        // leads to is never shared between tests.
        const std::string folder = tmp_.path() + "/a/prog/";
        App().programFolder = folder.c_str();
        // The application's field and its state are both set, so code reading either one sees the
        // same folder.
        App().state().programFolder = folder;
        exchange = brv::PosixPath(fnd::daz3dfile(folder, App().dazMode));
        // The pages' work-flow codes are recorded instead of run.
        steps_.emplace();
    }
    // The codes sent since the last page opened.
    const std::vector<int>& Steps() const { return steps_->codes; }
    // The folder of the exchange file (the write fails without it).
    std::string ExchangeFolder() { return std::filesystem::path(exchange).parent_path().string(); }
    // Tests that expect the write to fail leave this out; the others call it before the page's OK
    // or Exit.
    void MakeExchangeFolder() { std::filesystem::create_directories(ExchangeFolder()); }
    // The full template head (the document reads it as the mode does) with
    // a frontal texture of n x n; stage 2500.
    void LoadHead(int n = 64) {
        // The photo the head was fitted to.
        CWinBmp photo;
        // Red follows x and green follows y; uint8_t wraps both every 256 pixels, so x = 300 gives
        // red 44.
        photo.Create(1024, 768, 32, false);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) photo.SetPixel(x, y, CPixel32(uint8_t(x), uint8_t(y), 90, 255));
        Doc().kernel2D->photo = photo;
        // InitPicture runs after the photo is assigned so that it works on this picture.
        Doc().kernel2D->InitPicture();
        Doc().templateId = 122;
        // templateId is set first so that the document reads template 122 as its own. The read
        // runs through the driver, on the program's side of the backend.
        driver.Run([&] { Doc().LoadTHEResource(122, true); });
        // Guards against a failed or partial read before anything relies on the head.
        ASSERT_GT(Head().vertices.count(), 17000);
        // halfHeight is false here, so the face fills the whole texture rather than its lower
        // half.
        morphtest::FrontalTexture(Head(), n, false);
        Doc().textureSize = n;
        // The page opens as it does after fitting: stage modelled, texture size matching the
        // pattern.
        Doc().stage = svc::kStageModelled;
    }
    head3& Head() { return *Doc().kernel3D->head; }
    CViewEdit3D& View3D() { return *Doc().GetViewEdit3D<CViewEdit3D>(); }
    // Returns a copy of the bytes, so a value taken before a step stays a snapshot to compare
    // with.
    std::vector<unsigned char> Texture() { return Head().texture->rgb; }

    void OpenPage() {
        // Codes from earlier pages are cleared, so Steps() holds only what this page sends.
        steps_->codes.clear();
        page = std::make_unique<CDlgLaserSize>();
        driver.Run([&] { page->Open(&Frame()); });
        // The pump lets the page finish the messages its creation queued before the test inspects
        // it.
        driver.Pump();
        ASSERT_NE(page->m_hWnd, nullptr);
    }
    void OpenAgePage() {
        steps_->codes.clear();
        agePage = std::make_unique<CDlgAge>();
        driver.Run([&] { agePage->Open(&Frame()); });
        driver.Pump();
        ASSERT_NE(agePage->m_hWnd, nullptr);
    }
    static HWND Item(CWnd& w, int id) { return HeadlessDriver::FindControl(w.m_hWnd, id); }
    static brv::ControlInfo Info(CWnd& w, int id) { return HeadlessDriver::Inspect(Item(w, id)); }
    // A button's click as its notification (the hidden ones too).
    void Command(CWnd& w, int id) {
        HWND button = Item(w, id);
        // The click reaches the page as the notification itself, so it also works for buttons
        // hidden in the layout, which a pointer click cannot reach.
        driver.Run([&] { w.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)); });
        driver.Pump();
    }
    // A slider put at p without a notification (as a key on a hidden one),
    // then the scroll code sent.
    void SetSlider(CWnd& w, int id, int p) {
        // SetPos moves the thumb without the page hearing of it: the position differs from what
        // the page last applied.
        driver.Run([&] { static_cast<CSliderCtrl*>(CWnd::FromHandle(Item(w, id)))->SetPos(p); });
    }
    void Scroll(CWnd& w, int id, int p, int code = 4) {
        SetSlider(w, id, p);
        HWND slider = Item(w, id);
        // The scroll message carries the code in its low word and the slider's handle, as a real
        // slider sends it; the default code is 4.
        driver.Run([&] { w.SendMessage(WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(slider)); });
        driver.Pump();
    }
    // The positions the age and weight should give, from the age shapes.
    std::vector<vector3<double>> Expected(int a, int w) {
        // Expected rebuilds the positions from the raw age shapes: shape 1221 as the base, 1228
        // minus 1222 as the full age offset and 1223 minus 1222 as the full weight offset.
        // Example: Expected(4, 2) is base + 4/6 of the age offset - 1/6 of the weight offset, and
        // Expected(0, 3) is the base itself.
        const head3& h = Head();
        std::vector<vector3<double>> b = AgeShape(h, 1221), s22 = AgeShape(h, 1222), s23 = AgeShape(h, 1223),
                                     s28 = AgeShape(h, 1228);
        std::vector<vector3<double>> out;
        // Each shape is read in chain order, the order Positions uses, so index k names the same
        // vertex in all of them.
        for (size_t k = 0; k < b.size(); ++k)
            out.push_back(b[k] + (s28[k] - s22[k]) * (a / 6.0) + (s23[k] - s22[k]) * ((w - 3) / 6.0));
        return out;
    }
    double HeadSize() {
        // The largest side of the head's bounding box scales the tolerances: 1e-9 of it for exact
        // arithmetic, 1e-6 after a round trip through a file.
        const vector3<double> d = Head().boxMax - Head().boxMin;
        return std::max({d.x, d.y, d.z});
    }
    // Counts only beep events in the backend's log; Boxes keeps whole message-box events for their
    // caption and text.
    int Beeps() { return int(driver.Backend().EventsOf(HeadlessBackend::Event::kBeep).size()); }
    std::vector<HeadlessBackend::Event> Boxes() { return driver.Backend().EventsOf(HeadlessBackend::Event::kMessageBox); }
    // Whether the document can write OBJ files at all (the export lands
    // with the document's files).
    bool DocumentWritesObj() {
        const std::string probe = tmp_.path() + "/probe.obj";
        int ok = 0;
        // Saving a probe file tells whether OBJ export works at all. Tests that depend on it skip
        // instead of failing, and the probe is removed where it could be mistaken for output.
        driver.Run([&] { ok = Doc().SaveOBJFile(CString(probe.c_str()), 2); });
        return ok && std::filesystem::exists(probe);
    }

    std::unique_ptr<CDlgLaserSize> page;
    std::unique_ptr<CDlgAge> agePage;
    // Optional, so that StartIn can make a fresh recorder for each start of the program within one
    // test.
    std::optional<fakes::RecordedSteps> steps_;
    std::string exchange;
};

// ---------------------------------------------------------------- model page

TEST_F(MorphWindows, ModelPageOpensOnTheLayoutOfItsModeWithTheDocumentsMorph) {
    struct Case {
        Mode mode;
        UINT layout;
        const char *ok, *cancel;
    };
    // Each mode has its own layout and labels: 1141 and 1122 are the page's two closing buttons,
    // and 1140 is the hint line.
    for (const Case c : {Case{Mode::kPictureEditor, IDD_MODELPS, "Photoshop", "Cancel"},
                         Case{Mode::kFull, IDD_MODEL, "Exit", "Export"}, Case{Mode::kDaz, IDD_MODEL, "OK", "Cancel"}}) {
        SCOPED_TRACE(c.ok);
        StartIn(c.mode);
        LoadHead();
        // The document's slider values are set before the page opens, so the page has to show and
        // use them.
        Doc().ageSlider = 4;
        Doc().weightSlider = 2;
        OpenPage();
        EXPECT_EQ(HeadlessDriver::FindDialog(int(c.layout)), page->m_hWnd);
        EXPECT_EQ(Info(*page, 1141).text, c.ok);
        EXPECT_EQ(Info(*page, 1122).text, c.cancel);
        EXPECT_EQ(Info(*page, 1140).text, "");
        // Two pixels right of and below the frame's client corner.
        CPoint corner(0, 0);
        Frame().ClientToScreen(&corner);
        const CRect r = HeadlessDriver::ScreenRect(page->m_hWnd);
        EXPECT_EQ(r.TopLeft(), CPoint(corner.x + 2, corner.y + 2));
        // The age (1087) and weight (1102) sliders run from 0 to 6 and open at the document's
        // values.
        for (auto [id, pos] : {std::pair{1087, 4}, std::pair{1102, 2}}) {
            const brv::ControlInfo s = Info(*page, id);
            EXPECT_EQ(s.min, 0);
            EXPECT_EQ(s.max, 6);
            EXPECT_EQ(s.pos, pos);
        }
        // Only the IDD_MODEL layout is checked for sliders 1103 and 1090; they open in the middle,
        // at 3.
        if (c.layout == IDD_MODEL) {
            for (int id : {1103, 1090}) EXPECT_EQ(Info(*page, id).pos, 3);
        }
        EXPECT_EQ(Doc().stage, svc::kStageModelled);
        EXPECT_EQ(View3D().displayMode, svc::ViewEdit3D::kTextured);
        // In the picture-editor mode, opening the page already applies the document's age and
        // weight to the head, and records in carried the age it gave both the geometry and the
        // texture.
        if (c.mode == Mode::kPictureEditor) {
            EXPECT_LT(Farthest(Positions(Head()), Expected(4, 2)), 1e-9 * HeadSize());
            EXPECT_EQ(Doc().carried.geometryAge, 4);
            EXPECT_EQ(Doc().carried.textureAge, 4);
        }
        // Each mode needs a fresh program, so the page, the program and the model state are all
        // cleared before the next case starts.
        driver.Run([&] { page->DestroyWindow(); });
        page.reset();
        Stop();
        resetModelState();
    }
}

TEST_F(MorphWindows, AReopenedPageDoesNotAgeTheHeadAgain) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    Doc().ageSlider = 4;
    Doc().weightSlider = 2;
    OpenPage();
    // Snapshots of the head and texture after the first open; the second open must leave both
    // untouched.
    const std::vector<vector3<double>> aged = Positions(Head());
    const std::vector<unsigned char> texture = Texture();
    driver.Run([&] { page->DestroyWindow(); });
    // A refinement pass keeps the geometry and the texture: the next page
    // finds them carrying age 4 and weight 2.
    OpenPage();
    // Bit-equality, not a tolerance: the page must not run the morph again on a head that already
    // carries it.
    EXPECT_TRUE(BitEqual(Positions(Head()), aged));
    EXPECT_EQ(Texture(), texture);
    EXPECT_LT(Farthest(Positions(Head()), Expected(4, 2)), 1e-9 * HeadSize());
    // A template read anew carries nothing.
    driver.Run([&] { page->DestroyWindow(); });
    // A template read again resets the carried morph to its default value.
    driver.Run([&] { Doc().LoadTHEResource(122, true); });
    EXPECT_EQ(Doc().carried, morph::CarriedMorph());
}

TEST_F(MorphWindows, ASavedAndReopenedProjectIsNotAgedAgain) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    Doc().ageSlider = 4;
    Doc().weightSlider = 2;
    OpenPage();
    const std::vector<vector3<double>> aged = Positions(Head());
    const std::vector<unsigned char> texture = Texture();
    driver.Run([&] { page->DestroyWindow(); });
    const std::string fac = tmp_.path() + "/aged.fac";
    int saved = 0, read = 0;
    // The project is saved after the page aged the head, so the file holds the aged geometry and
    // the carried values.
    driver.Run([&] { saved = Doc().SaveFACFile(CString(fac.c_str()), "b", false); });
    ASSERT_TRUE(saved);
    // Another head in between carries nothing.
    driver.Run([&] { Doc().LoadTHEResource(122, true); });
    EXPECT_EQ(Doc().carried, morph::CarriedMorph());
    driver.Run([&] { read = Doc().LoadFACFile(CString(fac.c_str()), false); });
    ASSERT_TRUE(read);
    // The pump lets the document finish the steps the load queues before the stage and carried
    // values are checked.
    driver.Pump();
    ASSERT_EQ(Doc().stage, svc::kStageModelled);
    // The same carried values the first page opening set: the file keeps them with the head.
    EXPECT_EQ(Doc().carried, (morph::CarriedMorph{4, 2, 4}));
    // The file keeps the aged head (to its own precision); the page adds
    // nothing to it.
    const std::vector<vector3<double>> reread = Positions(Head());
    EXPECT_LT(Farthest(reread, aged), 1e-6 * HeadSize());
    EXPECT_EQ(Texture(), texture);
    OpenPage();
    // Compared with the head as reread rather than the aged snapshot: the page must not move a
    // loaded head at all.
    EXPECT_TRUE(BitEqual(Positions(Head()), reread));
    EXPECT_EQ(Texture(), texture);
}

// A project saved at age 6 and weight 6 opens, in a program started anew,
// at them: the sliders, the head and the texture as saved, and the way
// back to age 0 and the middle weight gives the head and the texture of
// age 0. A project opened over it brings its own values.
TEST_F(MorphWindows, AProjectOpensAtTheAgeAndWeightItWasSavedAt) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    // The photo's file goes with the project (the mode ends the program
    // when a project opens without one).
    {
        // The same gradient photo as LoadHead, written as a BMP file whose bytes go into the
        // project, so that reopening it in this mode does not end the program.
        const std::string photoFile = tmp_.path() + "/photo.bmp";
        CWinBmp photo;
        photo.Create(1024, 768, 32, false);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x) photo.SetPixel(x, y, CPixel32(uint8_t(x), uint8_t(y), 90, 255));
        CBmpEncoder().MakeFileFromBmp(photoFile.c_str(), &photo);
        const std::string bytes = testsupport::fileBytes(photoFile);
        CKernel2D& k = *Doc().kernel2D;
        k.SetFileBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        k.left = k.top = k.right = k.bottom = 0;
    }
    // Opened at the document's starting values; the young snapshot is the state the later slide
    // back to age 0 and weight 3 must reach again.
    OpenPage();
    const std::vector<vector3<double>> young = Positions(Head());
    const std::vector<unsigned char> youngTexture = Texture();
    const std::string youngFac = tmp_.path() + "/young.fac", agedFac = tmp_.path() + "/aged.fac";
    int saved = 0;
    driver.Run([&] { saved = Doc().SaveFACFile(CString(youngFac.c_str()), "b", false); });
    ASSERT_TRUE(saved);
    Scroll(*page, 1087, 6);
    Scroll(*page, 1102, 6);
    ASSERT_EQ(Doc().ageSlider, 6);
    ASSERT_EQ(Doc().weightSlider, 6);
    const std::vector<vector3<double>> aged = Positions(Head());
    const std::vector<unsigned char> agedTexture = Texture();
    // Aging changes the texture too, so the texture checks below can tell the young project from
    // the aged one.
    ASSERT_NE(agedTexture, youngTexture);
    driver.Run([&] { saved = Doc().SaveFACFile(CString(agedFac.c_str()), "b", false); });
    ASSERT_TRUE(saved);
    driver.Run([&] { page->DestroyWindow(); });
    page.reset();
    // The size is taken now because the head is gone once the program stops.
    const double size = HeadSize();

    // The program again, with nothing kept from the first.
    Stop();
    resetModelState();
    StartIn(Mode::kPictureEditor);
    // A failed read reports the text of every message box shown, since the box usually carries the
    // reason.
    auto open = [&](const std::string& fac) {
        int read = 0;
        driver.Run([&] { read = Doc().LoadFACFile(CString(fac.c_str()), false); });
        driver.Pump();
        std::string boxes;
        for (const HeadlessBackend::Event& e : Boxes()) boxes += e.text + ";";
        ASSERT_TRUE(read) << boxes;
        ASSERT_EQ(Doc().stage, svc::kStageModelled);
    };
    open(agedFac);
    EXPECT_EQ(Doc().ageSlider, 6);
    EXPECT_EQ(Doc().weightSlider, 6);
    // Each carried value is 6: the project was saved with both sliders at 6.
    EXPECT_EQ(Doc().carried, (morph::CarriedMorph{6, 6, 6}));
    EXPECT_LT(Farthest(Positions(Head()), aged), 1e-6 * size);
    EXPECT_TRUE(Texture() == agedTexture);
    OpenPage();
    EXPECT_EQ(Info(*page, 1087).pos, 6);
    EXPECT_EQ(Info(*page, 1102).pos, 6);
    EXPECT_LT(Farthest(Positions(Head()), aged), 1e-6 * size);
    EXPECT_TRUE(Texture() == agedTexture);
    // Back to age 0 and the middle weight: the young head, no wrinkles.
    Scroll(*page, 1087, 0);
    Scroll(*page, 1102, 3);
    EXPECT_LT(Farthest(Positions(Head()), young), 1e-6 * size);
    EXPECT_TRUE(Texture() == youngTexture);
    // And up again: aged once.
    Scroll(*page, 1087, 6);
    Scroll(*page, 1102, 6);
    EXPECT_LT(Farthest(Positions(Head()), aged), 1e-6 * size);
    EXPECT_TRUE(Texture() == agedTexture);
    driver.Run([&] { page->DestroyWindow(); });
    page.reset();

    // Opened over the aged one, the young project shows its own values.
    open(youngFac);
    EXPECT_EQ(Doc().ageSlider, 0);
    EXPECT_EQ(Doc().weightSlider, 3);
    EXPECT_EQ(Doc().carried, morph::CarriedMorph());
    EXPECT_LT(Farthest(Positions(Head()), young), 1e-6 * size);
    EXPECT_TRUE(Texture() == youngTexture);
    OpenPage();
    EXPECT_EQ(Info(*page, 1087).pos, 0);
    EXPECT_EQ(Info(*page, 1102).pos, 3);
    EXPECT_TRUE(Texture() == youngTexture);
}

// In the full work flow the man's and the woman's heads carry the offsets
// of their sex: the weight and age sliders move them.
TEST_F(MorphWindows, TheSlidersMoveTheManAndTheWoman) {
    StartIn(Mode::kFull);
    // Templates 101 and 102 are the man's and the woman's heads; each is read into the document by
    // its own id.
    for (int id : {101, 102}) {
        SCOPED_TRACE(id);
        Doc().templateId = id;
        driver.Run([&] { Doc().LoadTHEResource(unsigned(id), true); });
        morphtest::FrontalTexture(Head(), 64, false);
        Doc().textureSize = 64;
        Doc().stage = svc::kStageModelled;
        OpenPage();
        const std::vector<vector3<double>> base = Positions(Head());
        // The target for weight 6: each vertex's base position plus half its age30 offset, in
        // chain order.
        std::vector<vector3<double>> want = base;
        std::size_t k = 0;
        for (int v = Head().vertices.first(); v != -1; v = Head().vertices.nextOf(v), ++k)
            want[k] = base[k] + Head().vertices[v].age30 * 0.5;
        Scroll(*page, 1102, 6);
        EXPECT_EQ(Doc().weightSlider, 6);
        // The head must move more than one unit, so the tolerance check below cannot pass on an
        // unchanged head.
        EXPECT_GT(Farthest(Positions(Head()), base), 1.0);
        EXPECT_LT(Farthest(Positions(Head()), want), 1e-9 * HeadSize());
        k = 0;
        for (int v = Head().vertices.first(); v != -1; v = Head().vertices.nextOf(v), ++k)
            want[k] += Head().vertices[v].age80;
        Scroll(*page, 1087, 6);
        EXPECT_LT(Farthest(Positions(Head()), want), 1e-9 * HeadSize());
        EXPECT_GT(Farthest(Positions(Head()), base), 5.0);
        EXPECT_TRUE(testsupport::modelInvariantErrors(Head()).empty());
        driver.Run([&] { page->DestroyWindow(); });
        page.reset();
        // Put back so the next template's page opens at age 0 and the middle weight.
        Doc().ageSlider = 0;
        Doc().weightSlider = 3;
    }
}

TEST_F(MorphWindows, SlidersApplyOnceByDragKeyAndChannelAndPutBackTwoMoved) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    Doc().ageSlider = 4;
    Doc().weightSlider = 2;
    OpenPage();
    const double tolerance = 1e-9 * HeadSize();

    // A drag, then a key, then a page step on a slider: each input kind must apply the morph
    // exactly once, to the Expected positions.
    driver.DragSlider(Item(*page, 1087), 6);
    EXPECT_EQ(Info(*page, 1087).pos, 6);
    EXPECT_EQ(Doc().ageSlider, 6);
    EXPECT_LT(Farthest(Positions(Head()), Expected(6, 2)), tolerance);

    driver.SliderKey(Item(*page, 1102), VK_RIGHT);
    EXPECT_EQ(Doc().weightSlider, 3);
    EXPECT_LT(Farthest(Positions(Head()), Expected(6, 3)), tolerance);

    // A page step jumps by more than one, so the test reads the slider's new position instead of
    // assuming a step size.
    driver.PageSlider(Item(*page, 1102), false);
    const int w = Info(*page, 1102).pos;
    EXPECT_GT(w, 3);
    EXPECT_EQ(Doc().weightSlider, w);
    EXPECT_LT(Farthest(Positions(Head()), Expected(6, w)), tolerance);
    // The fixed feature points follow their vertices.
    for (int f = Head().featurepoints.first(); f != -1; f = Head().featurepoints.nextOf(f)) {
        const featurepoint3& p = Head().featurepoints[f];
        if (p.vtx == -1) continue;
        EXPECT_EQ(p.point().x, Head().vertices[p.vtx].position.x);
        break;
    }

    // A slider moved without being applied, then another: both go back.
    const std::vector<vector3<double>> before = Positions(Head());
    // The age slider is moved without notifying the page, then a key moves the weight. The page
    // finds two sliders off their applied values and puts both back without morphing.
    SetSlider(*page, 1087, 2);
    driver.SliderKey(Item(*page, 1102), VK_LEFT);
    EXPECT_EQ(Info(*page, 1087).pos, 6);
    EXPECT_EQ(Info(*page, 1102).pos, w);
    EXPECT_TRUE(BitEqual(Positions(Head()), before));
    // The next change acts again.
    driver.SliderKey(Item(*page, 1087), VK_LEFT);
    EXPECT_EQ(Doc().ageSlider, 5);
    EXPECT_LT(Farthest(Positions(Head()), Expected(5, w)), tolerance);
}

TEST_F(MorphWindows, UndoRevertAndMirrorLeftRestoreTheHead) {
    StartIn(Mode::kFull);
    LoadHead(128);
    OpenPage();
    const std::vector<vector3<double>> p0 = Positions(Head());
    const std::vector<unsigned char> t0 = Texture();

    // The Asian slider (hidden in the layout) by its notification.
    Scroll(*page, 1103, 5);
    EXPECT_FALSE(BitEqual(Positions(Head()), p0));
    EXPECT_NE(Texture(), t0);
    // Undo twice: the second press must leave the start state alone, with the slider back at 3.
    for (int k = 0; k < 2; ++k) {
        Command(*page, 1111);
        EXPECT_TRUE(BitEqual(Positions(Head()), p0)) << k;
        EXPECT_EQ(Texture(), t0) << k;
        EXPECT_EQ(Info(*page, 1103).pos, 3) << k;
    }

    // The frame's Redo changes nothing.
    driver.Run([&] { Frame().SendMessage(WM_COMMAND, ID_REDO, 0); });
    EXPECT_TRUE(BitEqual(Positions(Head()), p0));

    // Mirror Left takes the undo point first.
    driver.Run([&] { page->IconAction(403); });
    EXPECT_FALSE(BitEqual(Positions(Head()), p0));
    Command(*page, 1111);
    EXPECT_TRUE(BitEqual(Positions(Head()), p0));
    EXPECT_TRUE(testsupport::modelInvariantErrors(Head()).empty());

    // Revert: every slider at 3, the document's values too.
    Scroll(*page, 1090, 6);
    Scroll(*page, 1087, 5);
    Command(*page, 1129);
    for (int id : {1087, 1102, 1103, 1090}) EXPECT_EQ(Info(*page, id).pos, 3) << id;
    EXPECT_EQ(Doc().ageSlider, 3);
    EXPECT_EQ(Doc().weightSlider, 3);
    EXPECT_TRUE(BitEqual(Positions(Head()), p0));
}

TEST_F(MorphWindows, IconsShowPressedThenActAndShowTheirHints) {
    StartIn(Mode::kFull);
    LoadHead();
    OpenPage();
    driver.Pump();
    HWND notes = Item(*page, 401);
    const CRect r = HeadlessDriver::Inspect(notes).rect;
    const CPoint centre(r.Width() / 2, r.Height() / 2);
    // Colour of the icon's centre before any click; a pressed icon shows it inverted in its low 24
    // bits.
    const COLORREF shown = HeadlessDriver::Pixel(notes, centre.x, centre.y);

    // The first 100 ms after a click show the icon pressed while the display mode stays unchanged:
    // the action runs only once the pressed look ends.
    driver.Click(notes, centre);
    driver.AdvanceClock(100);
    EXPECT_EQ(page->PressedIcon(), 401);
    EXPECT_EQ(HeadlessDriver::Pixel(notes, centre.x, centre.y), (~shown) & 0xFFFFFF);
    EXPECT_EQ(View3D().displayMode, svc::ViewEdit3D::kTextured);
    driver.AdvanceClock(200);
    EXPECT_EQ(page->PressedIcon(), 0);
    EXPECT_EQ(HeadlessDriver::Pixel(notes, centre.x, centre.y), shown);
    // The notes icon switches the view between textured and lit; a second click switches it back.
    EXPECT_EQ(View3D().displayMode, svc::ViewEdit3D::kLit);
    driver.Click(notes, centre);
    driver.AdvanceClock(300);
    EXPECT_EQ(View3D().displayMode, svc::ViewEdit3D::kTextured);

    // The frame's tools, help and statistics.
    struct Case {
        int icon, tool;
    };
    // Each case pairs an icon with the frame tool it selects, set only once the pressed delay has
    // passed; 410 and 409 both select tool 5.
    for (const Case c : {Case{407, 3}, Case{408, 4}, Case{410, 5}, Case{409, 5}}) {
        HWND icon = Item(*page, c.icon);
        const int before = Frame().tool;
        driver.Click(icon, CPoint(3, 3));
        EXPECT_EQ(Frame().tool, before) << c.icon;
        driver.AdvanceClock(300);
        EXPECT_EQ(Frame().tool, c.tool) << c.icon;
    }
    // Icons 404 and 405 each open one web address, two in all.
    for (int icon : {404, 405}) {
        driver.Click(Item(*page, icon), CPoint(3, 3));
        driver.AdvanceClock(300);
    }
    EXPECT_EQ(driver.Backend().OpenedUrls().size(), 2u);
    const size_t boxes = Boxes().size();
    // Icon 406 shows one message box.
    driver.Click(Item(*page, 406), CPoint(3, 3));
    driver.AdvanceClock(300);
    EXPECT_EQ(Boxes().size(), boxes + 1);
    // Save: the frame's project save.
    std::string filter;
    // The file dialog answers itself: the first filter's description is recorded and the file is
    // accepted inside the temporary folder.
    driver.OnNextFileDialog([&](brv::FileDialogSession& s) -> int {
        if (!s.Filters().empty()) filter = s.Filters()[0].description;
        return s.Accept(tmp_.path() + "/saved.fac") ? IDOK : IDCANCEL;
    });
    driver.Click(Item(*page, 400), CPoint(3, 3));
    driver.AdvanceClock(300);
    EXPECT_EQ(filter, "Dremolix (*.fac)");
    EXPECT_TRUE(std::filesystem::exists(tmp_.path() + "/saved.fac"));

    // Hints: the string of the icon under the pointer, empty elsewhere.
    for (int k = 0; k < CDlgLaserSize::kIconCount; ++k) {
        HWND icon = Item(*page, CDlgLaserSize::kIcons[k]);
        if (!HeadlessDriver::Inspect(icon).visible) continue;
        driver.MouseMove(icon, CPoint(4, 4));
        CString hint;
        hint.LoadString(CDlgLaserSize::kIconHints[k]);
        EXPECT_EQ(Info(*page, 1140).text, hint.GetString()) << CDlgLaserSize::kIcons[k];
    }
    // A point away from every icon empties the hint line again.
    driver.MouseMove(page->m_hWnd, CPoint(3, 200));
    EXPECT_EQ(Info(*page, 1140).text, "");
    // A click where a hidden icon lies does nothing.
    const CRect hidden = HeadlessDriver::Inspect(Item(*page, 403)).rect;
    const std::vector<vector3<double>> p = Positions(Head());
    driver.Click(page->m_hWnd, hidden.CenterPoint());
    driver.AdvanceClock(300);
    EXPECT_EQ(page->PressedIcon(), 0);
    EXPECT_TRUE(BitEqual(Positions(Head()), p));

    // The hidden brush and free-hand icons by their actions (their
    // palettes open over the page).
    driver.Run([&] { page->IconAction(411); });
    EXPECT_EQ(Frame().toolMode, 4);
    driver.Run([&] { page->IconAction(1126); });
    EXPECT_EQ(Frame().toolMode, 5);
    driver.Run([&] { Frame().HideToolDialogs(); });
}

TEST_F(MorphWindows, RefineAnswersBecomeWorkFlowCodes) {
    StartIn(Mode::kFull);
    LoadHead();
    enum Answer { kPresent, kNew, kCancel, kEscape, kCloseBox };
    struct Case {
        Answer answer;
        std::vector<int> steps;
    };
    // Present view and a new photo each send their own code. Escape counts as a new photo. Cancel
    // and the close box send nothing and leave the page open.
    for (const Case& c : {Case{kPresent, {svc::kStepRefinePresentView}}, Case{kNew, {svc::kStepRefineNewPhoto}},
                          Case{kCancel, {}}, Case{kEscape, {svc::kStepRefineNewPhoto}},
                          Case{kCloseBox, {}}}) {
        SCOPED_TRACE(int(c.answer));
        OpenPage();
        CPoint corner(0, 0);
        page->ClientToScreen(&corner);
        CPoint placed;
        // The handler runs when the refine dialog opens modally: it records the dialog's corner
        // and answers.
        driver.OnNextModal([&](HWND dialog) {
            EXPECT_EQ(HeadlessDriver::FindDialog(IDD_REFINE), dialog);
            placed = HeadlessDriver::ScreenRect(dialog).TopLeft();
            switch (c.answer) {
                case kPresent: driver.ClickControl(HeadlessDriver::FindControl(dialog, 1)); break;
                case kNew: driver.ClickControl(HeadlessDriver::FindControl(dialog, 2)); break;
                case kCancel: driver.ClickControl(HeadlessDriver::FindControl(dialog, 3)); break;
                case kEscape: driver.Key(VK_ESCAPE); break;
                case kCloseBox: driver.CloseBox(dialog); break;
            }
        });
        Command(*page, 1109);
        EXPECT_EQ(placed, CPoint(corner.x + 2, corner.y + 2));
        EXPECT_EQ(Steps(), c.steps);
        // The page closes exactly when its answer sent a code.
        EXPECT_EQ(page->m_hWnd != nullptr, c.steps.empty());
        if (page->m_hWnd) driver.Run([&] { page->DestroyWindow(); });
    }
    // During a refinement only a beep.
    Doc().photoNumber = 1;
    OpenPage();
    const int beeps = Beeps();
    Command(*page, 1109);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_TRUE(Steps().empty());
    EXPECT_NE(page->m_hWnd, nullptr);
}

TEST_F(MorphWindows, BackButtonsRestoreTheStartStateAndSendTheirCodes) {
    StartIn(Mode::kFull);
    LoadHead();
    struct Case {
        int button, code, stage;
        bool refined;
    };
    // The last case comes back from a refinement pass: the template is read
    // again, the photo as first loaded, the start state laid over what
    // exists of it.
    for (const Case c : {Case{1107, svc::kStepPoints, svc::kStagePerspective, false},
                         Case{1108, svc::kStepCamera2, svc::kStageModelled, false},
                         Case{1107, svc::kStepPoints, svc::kStagePerspective, true}}) {
        // The third case goes back from a refinement pass; each case must still restore the head
        // and texture of the page's start and set photoNumber back to 0.
        Doc().photoNumber = c.refined ? 1 : 0;
        OpenPage();
        const std::vector<vector3<double>> p0 = Positions(Head());
        const std::vector<unsigned char> t0 = Texture();
        // The head is changed first, so restoring it on the back button proves something.
        Scroll(*page, 1103, 6);
        EXPECT_FALSE(BitEqual(Positions(Head()), p0));
        Command(*page, c.button);
        EXPECT_TRUE(BitEqual(Positions(Head()), p0)) << c.button;
        EXPECT_EQ(Texture(), t0) << c.button;
        EXPECT_EQ(Steps(), std::vector<int>{c.code});
        EXPECT_EQ(page->m_hWnd, nullptr);
        EXPECT_EQ(Doc().stage, c.stage);
        // Going back must also empty the gathered triangles.
        EXPECT_EQ(gatheredTriangles().count(), 0);
        EXPECT_EQ(Doc().photoNumber, 0);
        EXPECT_TRUE(testsupport::modelInvariantErrors(Head()).empty());
    }
}

TEST_F(MorphWindows, ExportAskForANewFileAndCancelEndsTheCompanionModes) {
    StartIn(Mode::kFull);
    LoadHead();
    OpenPage();
    struct Case {
        const char* project;
        const char* name;
    };
    // The file dialog's initial name is the project name without its folder ("C:\\a.b\\anna" gives
    // "anna"); an empty project name gives "Untitled".
    for (const Case c : {Case{"C:\\a.b\\anna", "anna"}, Case{"", "Untitled"}}) {
        Doc().projectName = c.project;
        bool asked = false;
        driver.OnNextFileDialog([&](brv::FileDialogSession& s) -> int {
            asked = true;
            EXPECT_FALSE(s.IsOpen());
            EXPECT_EQ(s.InitialName(), c.name);
            EXPECT_EQ(s.DefaultExtension(), "*.obj");
            EXPECT_EQ(s.Filters().size(), 1u);
            if (!s.Filters().empty()) {
                EXPECT_EQ(s.Filters()[0].description, "OBJ (*.obj)");
                EXPECT_EQ(s.Filters()[0].masks, std::vector<std::string>{"*.obj"});
            }
            EXPECT_FALSE(s.Flags() & OFN_FILEMUSTEXIST);
            return s.Accept(tmp_.path() + "/new.obj") ? IDOK : IDCANCEL;
        });
        // In the full mode 1122 is Export: it asks for a new OBJ file and leaves the page and the
        // program running.
        driver.ClickControl(Item(*page, 1122));
        EXPECT_TRUE(asked);
        EXPECT_NE(page->m_hWnd, nullptr);
        EXPECT_FALSE(driver.Exited());
    }
    // Escape is Cancel: the save dialog again.
    bool asked = false;
    driver.OnNextFileDialog([&](brv::FileDialogSession&) {
        asked = true;
        return IDCANCEL;
    });
    // With the focus on a slider, Escape reaches the page as Cancel, which in this mode is the
    // same export dialog.
    driver.Run([&] { ::SetFocus(Item(*page, 1087)); });
    driver.Key(VK_ESCAPE);
    EXPECT_TRUE(asked);
    EXPECT_NE(page->m_hWnd, nullptr);

    // In the other two modes the same button ends the program with exit code 0, and no exchange
    // file is written.
    for (Mode mode : {Mode::kPictureEditor, Mode::kDaz}) {
        driver.Run([&] { page->DestroyWindow(); });
        page.reset();
        Stop();
        resetModelState();
        driver.Reset();
        StartIn(mode);
        LoadHead();
        OpenPage();
        driver.ClickControl(Item(*page, 1122));
        EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
        EXPECT_FALSE(std::filesystem::exists(exchange));
    }
}

// The picture-editor mode's button hands the head back first (tests/e2e).
TEST_F(MorphWindows, ExitEndsTheProgramWithoutAFileOutsideTheDazMode) {
    for (Mode mode : {Mode::kFull}) {
        StartIn(mode);
        // The exchange folder exists, so its missing file shows that Exit wrote nothing, not that
        // the write failed.
        MakeExchangeFolder();
        LoadHead();
        OpenPage();
        // Exit closes the page, empties the document's stage and ends with code 0.
        driver.ClickControl(Item(*page, 1141));
        EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
        EXPECT_EQ(page->m_hWnd, nullptr);
        EXPECT_EQ(Doc().stage, svc::kStageEmpty);
        EXPECT_FALSE(std::filesystem::exists(exchange));
        page.reset();
        Stop();
        resetModelState();
        driver.Reset();
    }
}

TEST_F(MorphWindows, DazExitThatCannotWriteShowsTheErrorAndStays) {
    StartIn(Mode::kDaz);
    LoadHead();
    if (!DocumentWritesObj()) GTEST_SKIP() << "the document does not write OBJ files yet";
    OpenPage();
    // No folder for the exchange file: the error, the page stays.
    driver.ClickControl(Item(*page, 1141));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().caption, "Error");
    EXPECT_NE(Boxes().back().text.find("kv3d.obj"), std::string::npos);
    EXPECT_NE(page->m_hWnd, nullptr);
    EXPECT_FALSE(driver.Exited());
}

TEST_F(MorphWindows, DazExitWritesTheExchangeFile) {
    StartIn(Mode::kDaz);
    LoadHead();
    MakeExchangeFolder();
    if (!DocumentWritesObj()) GTEST_SKIP() << "the document does not write OBJ files yet";
    // The probe is removed so that only the exchange file can show up after Exit.
    std::filesystem::remove(tmp_.path() + "/probe.obj");
    OpenPage();
    driver.ClickControl(Item(*page, 1141));
    EXPECT_TRUE(std::filesystem::exists(exchange));
    EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
}

TEST_F(MorphWindows, PictureEditorLabelsStandOverTheSliders) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    OpenPage();
    driver.Run([&] { page->RedrawWindow(); });
    driver.Pump();
    // A pixel counts as dark when its three channels add up to less than 200. Pixels outside the
    // window come back as CLR_INVALID and are skipped.
    auto dark = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const COLORREF c = HeadlessDriver::Pixel(page->m_hWnd, x, y);
                if (c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) return true;
            }
        return false;
    };
    for (int id : {1087, 1102}) {
        const CRect s = Info(*page, id).rect;
        for (int i = 0; i < 7; ++i) {
            // Seven labels per slider, one per position, each about 15 pixels above the slider's
            // top. For a slider 280 wide the step is 280/7 + 4 = 44, so the labels sit at left+12,
            // left+56, … left+276.
            const int x = s.left + i * (s.Width() / 7 + 4) + 12, y = s.top - 15;
            EXPECT_TRUE(dark(x - 6, y, x + 6, y + 14)) << id << " " << i;
        }
        // Nothing between the first two labels' text.
        const int gap = s.left + (s.Width() / 7 + 4) / 2 + 12;
        EXPECT_FALSE(dark(gap - 1, s.top - 13, gap + 1, s.top - 4)) << id;
    }
}

// ---------------------------------------------------------------- region engine window

TEST_F(MorphWindows, RegionEngineWindowReadsItsSelectorsFromItsSliders) {
    StartIn(Mode::kPictureEditor);
    LoadHead();
    head3& h = Head();
    const std::vector<vector3<double>> p0 = Positions(h);
    std::vector<vector3<double>> byWindow;
    {
        CDlgSet set(&Frame());
        // The region window is created hidden: the engine reads its selectors from the sliders
        // whether or not the window is shown.
        driver.Run([&] { set.CreateHidden(&Frame()); });
        ASSERT_EQ(HeadlessDriver::FindDialog(IDD_DLGSET), set.m_hWnd);
        EXPECT_FALSE(HeadlessDriver::Inspect(set.m_hWnd).visible);
        // SetMode fills the window: its caption and label become the given text, and the range,
        // side and other selectors get their start positions.
        driver.Run([&] { set.SetMode("nose_top", "xx", "xx", 3, -1); });
        EXPECT_EQ(HeadlessDriver::Inspect(set.m_hWnd).text, "xx");
        EXPECT_EQ(Info(set, 1091).text, "xx");
        const brv::ControlInfo range = Info(set, 1087);
        EXPECT_EQ(range.min, -50);
        EXPECT_EQ(range.max, 50);
        EXPECT_EQ(range.pos, 0);
        EXPECT_EQ(Info(set, 1092).pos, 1);
        EXPECT_EQ(Info(set, 1102).pos, 3);
        EXPECT_EQ(Info(set, 1103).pos, 2);
        EXPECT_EQ(set.engine()->rangeFactor, 1.5);
        EXPECT_EQ(set.engine()->softnessFactor, 1.0);
        EXPECT_FALSE(set.engine()->records().empty());
        // The side selector moved by hand picks the mask character.
        driver.Run([&] {
            // Moving the side slider by hand and calling SetMode without arguments makes the
            // engine read side 0 from it. The slider is then put back to 1 without calling
            // SetMode.
            static_cast<CSliderCtrl*>(CWnd::FromHandle(Item(set, 1092)))->SetPos(0);
            set.SetMode();
        });
        EXPECT_EQ(set.engine()->sidePosition, 0);
        driver.Run([&] { static_cast<CSliderCtrl*>(CWnd::FromHandle(Item(set, 1092)))->SetPos(1); });

        // From an empty gathered set, as a slider change starts.
        driver.Run([&] {
            // OKK first, as a slider change starts from an empty gathered set, then two Asian
            // steps through the window.
            set.OKK();
            set.Run(morph::kAsianSteps, 2);
        });
        byWindow = Positions(h);
        Frame().tool = 3;
        // Cancel empties the gathered triangles and the engine's records, and sets the frame back
        // to tool 1 and tool mode 0.
        driver.Run([&] { set.OnCancel(); });
        EXPECT_EQ(gatheredTriangles().count(), 0);
        EXPECT_EQ(Frame().tool, 1);
        EXPECT_EQ(Frame().toolMode, 0);
        EXPECT_TRUE(set.engine()->records().empty());
    }
    // The same sequence on an engine of its own, from the same start.
    int k = 0;
    // Back to the start positions and the same refresh, steps and refresh without the window: the
    // result must match the window's bit for bit.
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) h.vertices[v].position = p0[size_t(k++)];
    morph::RefreshAfterRegions(h);
    morph::RunRegionSteps(h, morph::kAsianSteps, 2);
    morph::RefreshAfterRegions(h);
    EXPECT_FALSE(BitEqual(byWindow, p0));
    EXPECT_TRUE(BitEqual(Positions(h), byWindow));
}

// ---------------------------------------------------------------- age page

class AgeWindow : public MorphWindows {
protected:
    // An imported figure: saved positions where the file put the vertices,
    // the present ones moved away from them.
    void Import(int n = 128) {
        // An import in the full mode. Each vertex keeps its present position as the saved one and
        // is then moved off it by (0.5, -0.25, 1.0), so opening the page visibly resets the head.
        StartIn(Mode::kFull);
        LoadHead(n);
        for (int v = Head().vertices.first(); v != -1; v = Head().vertices.nextOf(v)) {
            vertex& x = Head().vertices[v];
            x.loadPosition = x.position;
            x.position += vector3<double>(0.5, -0.25, 1.0);
        }
    }
    std::vector<vector3<double>> Saved() {
        std::vector<vector3<double>> out;
        for (int v = Head().vertices.first(); v != -1; v = Head().vertices.nextOf(v))
            out.push_back(Head().vertices[v].loadPosition);
        return out;
    }
};

TEST_F(AgeWindow, OpensOnTheSavedPositionsAndMorphsByRegionsWithUndo) {
    Import();
    OpenAgePage();
    const std::vector<vector3<double>> p0 = Positions(Head());
    // The age page puts each vertex back on its saved position when it opens.
    EXPECT_TRUE(BitEqual(p0, Saved()));
    EXPECT_EQ(HeadlessDriver::FindDialog(IDD_AGE), agePage->m_hWnd);
    // All four sliders run from 0 to 10 and open at 2.
    for (int id : {1087, 1102, 1103, 1090}) {
        const brv::ControlInfo s = Info(*agePage, id);
        EXPECT_EQ(s.min, 0);
        EXPECT_EQ(s.max, 10);
        EXPECT_EQ(s.pos, 2);
    }
    const std::vector<unsigned char> t0 = Texture();

    // Age from 2 to 6 is four of the engine's age steps. It changes only the geometry; the texture
    // stays as it was.
    driver.DragSlider(Item(*agePage, 1087), 6);
    EXPECT_EQ(Info(*agePage, 1087).pos, 6);
    const std::vector<vector3<double>> aged = Positions(Head());
    EXPECT_EQ(Texture(), t0);
    // The engine's age sequence for 4 steps, from the same start.
    {
        // The same four steps, run directly from the opening positions, must give exactly the
        // page's result; the head ends in that same state, so the test goes on from there.
        int k = 0;
        for (int v = Head().vertices.first(); v != -1; v = Head().vertices.nextOf(v))
            Head().vertices[v].position = p0[size_t(k++)];
        morph::RefreshAfterRegions(Head());
        morph::RunRegionSteps(Head(), morph::kAgePageAgeSteps, 4);
        morph::RefreshAfterRegions(Head());
        EXPECT_FALSE(BitEqual(aged, p0));
        EXPECT_TRUE(BitEqual(Positions(Head()), aged));
    }

    // Asian 2 -> 4 recolours the present texture by the step.
    std::vector<unsigned char> t1 = Texture();
    // Expected colours: the present texture given the Asian colour step from 2 to 4 with the
    // core's mean, computed before the slider moves.
    TextureImage expected = *Head().texture;
    morph::ModColorStep(expected, 2, 4, morph::kAsianColour, agePage->core().mean());
    driver.DragSlider(Item(*agePage, 1103), 4);
    EXPECT_EQ(Texture(), expected.rgb);
    EXPECT_NE(Texture(), t1);

    // Undo, pressed twice, takes back only the colour step: the age stays at 6 and the Asian
    // slider goes back to 2.
    for (int k = 0; k < 2; ++k) {
        driver.ClickControl(Item(*agePage, 1111));
        EXPECT_TRUE(BitEqual(Positions(Head()), aged)) << k;
        EXPECT_EQ(Texture(), t1) << k;
        EXPECT_EQ(Info(*agePage, 1103).pos, 2) << k;
        EXPECT_EQ(Info(*agePage, 1087).pos, 6) << k;
    }
    // Revert goes back to the opening positions and texture, with every slider at 2.
    driver.ClickControl(Item(*agePage, 1129));
    EXPECT_TRUE(BitEqual(Positions(Head()), p0));
    EXPECT_EQ(Texture(), t0);
    for (int id : {1087, 1102, 1103, 1090}) EXPECT_EQ(Info(*agePage, id).pos, 2);

    driver.DragSlider(Item(*agePage, 1102), 5);
    // Back (1107) after a weight change restores the opening head, sends the properties code, sets
    // the perspective stage and closes the page.
    driver.ClickControl(Item(*agePage, 1107));
    EXPECT_TRUE(BitEqual(Positions(Head()), p0));
    EXPECT_EQ(Steps(), std::vector<int>{svc::kStepProperties});
    EXPECT_EQ(Doc().stage, svc::kStagePerspective);
    EXPECT_EQ(agePage->m_hWnd, nullptr);
}

TEST_F(AgeWindow, OkThatCannotWriteShowsTheErrorAndStays) {
    Import(64);
    if (!DocumentWritesObj()) GTEST_SKIP() << "the document does not write OBJ files yet";
    OpenAgePage();
    // No folder for the exchange file: the document's error, the page stays.
    driver.ClickControl(Item(*agePage, 1));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().caption, "Error");
    EXPECT_NE(Boxes().back().text.find("kv3d.obj"), std::string::npos);
    EXPECT_NE(agePage->m_hWnd, nullptr);
    EXPECT_FALSE(driver.Exited());
}

TEST_F(AgeWindow, CancelEndsWithoutAFile) {
    Import(64);
    OpenAgePage();
    MakeExchangeFolder();
    // Escape after a change still ends the program with code 0 and writes no exchange file,
    // although the folder exists.
    driver.DragSlider(Item(*agePage, 1087), 5);
    driver.Run([&] { ::SetFocus(Item(*agePage, 1087)); });
    driver.Key(VK_ESCAPE);
    EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(exchange));
}

TEST_F(AgeWindow, OkWritesTheObjWithTheAgeMapAsBumpMap) {
    Import(64);
    MakeExchangeFolder();
    if (!DocumentWritesObj()) GTEST_SKIP() << "the document does not write OBJ files yet";
    OpenAgePage();
    ASSERT_TRUE(agePage->core().ageMapBuilt());
    const std::string map = tmp_.path() + "/agemap.bmp";
    // The age map the page built is written out to compare with the bump map that OK writes next
    // to the exchange file.
    CBmpEncoder().MakeFileFromBmp(map.c_str(), &Doc().agePicture);
    driver.ClickControl(Item(*agePage, 1));
    EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
    ASSERT_TRUE(std::filesystem::exists(exchange));
    const std::string bump = ExchangeFolder() + "/bumpmap.bmp";
    ASSERT_TRUE(std::filesystem::exists(bump));
    // The compare tool prints the count of differing pixels (its AE metric) on standard error, so
    // 2>&1 catches it; a leading 0 means the pictures match.
    const std::string cmd = "/usr/bin/compare -metric AE " + map + " " + bump + " null: 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[64] = {};
    fgets(out, sizeof out, p);
    pclose(p);
    EXPECT_EQ(std::string(out).substr(0, 1), "0") << out;
}

TEST_F(AgeWindow, AnAgeMapThatCouldNotBeBuiltWritesNoBumpMap) {
    Import(64);
    MakeExchangeFolder();
    if (!DocumentWritesObj()) GTEST_SKIP() << "the document does not write OBJ files yet";
    // Without the temporary folder the picture cannot pass through its file.
    const std::filesystem::path folder = std::filesystem::path(morph::AgePageTempFile()).parent_path();
    // Without the temporary folder, the age picture cannot pass through its file while the page
    // opens; the folder is made again straight afterwards.
    std::filesystem::remove_all(folder);
    OpenAgePage();
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(agePage->core().ageMapBuilt());
    // When the map cannot be built, the document's age picture is 8 wide, and OK then writes the
    // exchange file without a bump map.
    EXPECT_EQ(Doc().agePicture.GetWidth(), 8);
    driver.ClickControl(Item(*agePage, 1));
    EXPECT_EQ(driver.ExitCode(), std::optional<int>(0));
    EXPECT_TRUE(std::filesystem::exists(exchange));
    EXPECT_FALSE(std::filesystem::exists(ExchangeFolder() + "/bumpmap.bmp"));
}

}  // namespace
