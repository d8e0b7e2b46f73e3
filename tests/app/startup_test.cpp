// The program started in a fresh process in each of its modes: what the
// start-up leaves, the first tick of the frame's timer and the settings it
// keeps between runs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/faceapp.h"
#include "document/facedoc.h"
#include "app/mainframe.h"
#include "dialogs/dlgprogress.h"
#include "dialogs/photo_exchange.h"
#include "document/safe_save.h"
#include "document/tempfolders.h"
#include "foundation/paths.h"
#include "seams/workflow.h"
#include "tests/support/file_bytes.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "framework/filedialog.h"
#include "framework/window_state.h"
#include "model/head.h"
#include "tests/document/document_fixture.h"
#include "tests/framework/temp_dir.h"
#include "tests/support/fresh_process.h"
#include "views/faceview.h"

namespace {

// Joins the parts with a comma between each pair and none at the end: {"File","View","Steps"}
// gives "File,View,Steps", and an empty list gives an empty string, which is what the menus key
// holds in picture-editor mode.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out;
}

// Copies the CString's text through View() into a std::string, so that it can be concatenated and
// handed to Put.
std::string str(const CString& s) { return std::string(s.View()); }

// What the start-up left, before the message loop runs.
void recordStart(fresh::Child& c) {
    // The first tick is due already: the full work flow asks for a photo
    // and, cancelled, for a head OBJ (the DAZ mode reads its exchange file
    // instead); both are cancelled.
    if (!FaceApp()->pictureEditorMode && (FaceApp()->dazMode || FaceApp()->commandFile.IsEmpty()))
        for (int k = FaceApp()->dazMode ? 1 : 2; k > 0; --k)
            c.driver.OnNextFileDialog([](brv::FileDialogSession&) { return IDCANCEL; });
    // Everything below reads the app, its frame and the active document as the start-up left them.
    // Each Put stores a key that the parent reads back through Result::Get once the child has
    // ended.
    CFaceApp& app = *FaceApp();
    CMainFrame& frame = *app.Frame();
    CFaceDoc& doc = *actdoc;
    c.Put("pictureEditorMode", app.pictureEditorMode);
    c.Put("dazMode", app.dazMode);
    // Version, name and figure are joined by '/', so an untouched app reads "1.0/Untitled/---"
    // (kDazDefaults).
    c.Put("daz", str(app.dazVersion) + "/" + str(app.dazName) + "/" + str(app.dazFigure));
    std::vector<std::string> groups;
    for (const CString& g : app.dazGroups) groups.push_back(str(g));
    // The groups are joined by commas and the head group follows a '/', e.g. "c,b,d,e,,/head" for
    // the M3 argument.
    c.Put("groups", join(groups) + "/" + str(app.dazHeadGroup));
    const svc::AppState& s = svc::app().state();
    // The seam's four keywords, then the head-group keyword and the figure. The test rebuilds this
    // value from the first four group fields and the figure's part of the daz key.
    c.Put("keywords", s.faceKeyword + "," + s.lipKeyword + "," + s.eyeSocketKeyword + "," + s.altFaceKeyword + "/" +
                          s.headGroupKeyword + "/" + s.figureName);
    c.Put("commandFile", str(app.commandFile));
    std::vector<std::string> menus;
    for (const brv::MenuItemInfo& m : c.driver.MenuItems(frame.m_hWnd)) menus.push_back(m.text);
    c.Put("menus", join(menus));
    // A MenuState of UINT(-1) is read as "the item is not in the menu". Every case expects "gone".
    c.Put("item32953", c.driver.MenuState(frame.m_hWnd, 32953) == UINT(-1) ? "gone" : "there");
    c.Put("templateId", doc.templateId);
    c.Put("splash", brv::HeadlessDriver::FindDialog(312) ? "open" : "gone");
    // The backend's tick count. Options sets it to 5000 before the start, and the 3000 ms splash
    // pause brings it to 8000, the expected value.
    c.Put("tick", (long long)c.driver.Backend().TickCount());
    c.Put("zoomed", frame.IsZoomed());
    CString title;
    frame.GetWindowText(title);
    c.Put("title", str(title));
    c.Put("layout", frame.layout);
    int current = 0, minimum = 0;
    frame.m_wndSplitter.GetRowInfo(0, current, minimum);
    c.Put("row0", current);
    frame.m_wndSplitter.GetRowInfo(1, current, minimum);
    c.Put("row1", current);
    int r = -1, col = -1;
    frame.m_wndSplitter.GetActivePane(&r, &col);
    // Row and column are packed into one number: row 1, column 1 gives 11. If no pane is reported,
    // the initial -1s give -11.
    c.Put("activePane", r * 10 + col);
    c.Put("stage", doc.stage);
    // Three states: no progress dialog object, an object without a window, or one with a window.
    // Every case expects "no window".
    c.Put("progress", app.progressDialog ? (app.progressDialog->m_hWnd ? "window" : "no window") : "none");
    std::string timers;
    // Only the main frame's timers are listed, as id:interval. The start-up is expected to leave
    // exactly "2:400;".
    for (const brv::TimerRecord& t : brv::State().timers)
        if (t.window == frame.m_hWnd) timers += std::to_string(t.id) + ":" + std::to_string(t.interval) + ";";
    c.Put("timers", timers);
}

// The first tick of timer 2: due when the loop starts (the splash's pause
// was longer); the loop handled it before it first waited.
void firstTick(fresh::Child& c) {
    // Moves the clock on by timer 2's 400 ms interval before the state is read, so that any tick
    // still due has passed.
    c.driver.AdvanceClock(400);
    CFaceApp& app = *FaceApp();
    CMainFrame& frame = *app.Frame();
    CFaceDoc& doc = *actdoc;
    std::string timers;
    for (const brv::TimerRecord& t : brv::State().timers)
        if (t.window == frame.m_hWnd) timers += std::to_string(t.id) + ";";
    c.Put("tick.timers", timers);
    CFaceView* active = frame.ActiveFaceView();
    c.Put("tick.active", active ? str(active->viewName) : "none");
    c.Put("tick.layout", frame.layout);
    c.Put("tick.templateId", doc.templateId);
    c.Put("tick.stage", doc.stage);
    // The photo's size as WxH. A 640-pixel clipboard picture in picture-editor mode is expected to
    // end up as "1024x768".
    c.Put("tick.photo",
          std::to_string(doc.kernel2D->photo.GetWidth()) + "x" + std::to_string(doc.kernel2D->photo.GetHeight()));
    // Must be nonzero in picture-editor mode, where a template head has been read by the first
    // tick.
    c.Put("tick.vertices", doc.kernel3D->head->vertices.count());
}

// One launch. args is the command line after the program. The remaining fields are the expected
// values of the keys that recordStart writes, compared as decimal strings or text.
struct StartCase {
    const char* name;
    std::vector<std::string> args;
    int clipboard;  // width of a 4:3 clipboard picture, 0 for none
    // Expected flags. dazMode is 2 in the DAZ cases, 0 otherwise.
    int pictureEditorMode, dazMode;
    const char* daz;
    const char* groups;
    const char* commandFile;
    const char* menus;
    int templateId;
};

// Values the app shows when no DAZ argument was given, or when it could not be used (the
// four-commas case).
const char* kDazDefaults = "1.0/Untitled/---";
// Default group names with the head group after '/'. The first four comma fields become the
// expected seam keywords.
const char* kGroupDefaults = "skinface,lip,eyesocket,skinhead,,/head";

}  // namespace

// Each test gets its own config and tmp directories, passed to every child it starts through
// Options. Settings written by one run are therefore seen by the next run of the same test.
class StartUpTest : public ::testing::Test {
protected:
    TempDir config, tmp;
    fresh::Options Options(const StartCase& k) {
        fresh::Options o;
        o.args = k.args;
        o.configHome = config.path();
        o.tmpDir = tmp.path();
        int w = k.clipboard;
        o.before = [w](fresh::Child& c) {
            // Starts the backend's tick count at 5000. The expected tick of 8000 and timer due
            // time of 5400 both derive from it.
            c.driver.Backend().SetClock(1110000000, 5000);
            // A 4:3 picture: a width of 640 puts a 640 x 480 picture on the clipboard, and a width
            // of 0 puts none.
            if (w) fresh::PutPictureOnClipboard(w, w * 3 / 4);
        };
        // Called when the program sleeps, with the length of the pause. It records whether the
        // splash (dialog 312) is open, topmost and visible during the pause.
        o.onSleep = [](fresh::Child& c, unsigned ms) {
            HWND splash = brv::HeadlessDriver::FindDialog(312);
            brv::WindowRecord* r = brv::Record(splash);
            c.Put("sleep", ms);
            c.Put("sleep.splash", splash ? "open" : "gone");
            // The topmost flag comes from the window record's extended style. With no record it
            // reads 0.
            c.Put("sleep.topmost", r && (r->exStyle & WS_EX_TOPMOST) ? 1 : 0);
            c.Put("sleep.visible", splash && ::IsWindowVisible(splash) ? 1 : 0);
            std::string timers;
            // The due time is included here, so the test can check that timer 2 is due at 5000 +
            // 400 = 5400.
            for (const brv::TimerRecord& t : brv::State().timers)
                if (t.window == AfxGetMainWnd()->m_hWnd)
                    timers += std::to_string(t.id) + ":" + std::to_string(t.interval) + "@" +
                              std::to_string(t.due) + ";";
            c.Put("sleep.timers", timers);
        };
        // The start-up state is recorded first, then firstTick runs as the only step.
        o.afterStart = recordStart;
        o.steps = {firstTick};
        // Records how the program ended and the document's state then. The picture-editor case
        // with an empty clipboard is expected to reach this, and the other cases are expected to
        // leave no exit key.
        o.onExit = [](fresh::Child& c, int code) {
            c.Put("exit", code);
            c.Put("exit.stage", actdoc->stage);
            c.Put("exit.templateId", actdoc->templateId);
            std::string boxes;
            for (const auto& e : c.driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
                boxes += e.text + "/" + e.caption + ";";
            c.Put("exit.boxes", boxes);
            // Only the photo's width is recorded at exit.
            c.Put("exit.photo", actdoc->kernel2D->photo.GetWidth());
        };
        return o;
    }
};

TEST_F(StartUpTest, EveryModeStartsAsItShould) {
    // A DAZ argument whose fields are separated by commas and whose groups are separated by
    // colons. The other argument strings vary the figure, the group names and the number of
    // fields.
    const char* m3 = "x DAZStudio,2.0,Bob,M3,a:b:c:d:e,f";
    const char* v4 = "x DAZStudio,2.0,Bob,V4,a:B:c:D:e,f";
    const char* other = "x DAZStudio,3.1,Ann,Other,:Face:Lips,f";
    // Lacks the last comma-separated field. The case expects the defaults, while commandFile still
    // holds the whole argument.
    const char* fourCommas = "x DAZStudio,2.0,Bob,M3,a:b:c:d:e";
    // With no arguments the program starts as the picture editor on template 121. With "--full" it
    // runs the full work flow on template 101, and the DAZ argument also drops the File menu.
    const StartCase cases[] = {
        {"as built, empty clipboard", {}, 0, 1, 0, kDazDefaults, kGroupDefaults, "", "", 121},
        {"as built, a clipboard picture", {}, 640, 1, 0, kDazDefaults, kGroupDefaults, "", "", 121},
        {"full flow", {"--full"}, 0, 0, 0, kDazDefaults, kGroupDefaults, "", "File,View,Steps", 101},
        {"full flow with a project", {"--full", "x.fac"}, 0, 0, 0, kDazDefaults, kGroupDefaults, "x.fac",
         "File,View,Steps", 101},
        {"DAZ M3", {"--full", m3}, 0, 0, 2, "2.0/Bob/M3", "c,b,d,e,,/head", m3, "View,Steps", 101},
        {"DAZ V4", {"--full", v4}, 0, 0, 2, "2.0/Bob/V4", "c,b,d,e,,/head", v4, "View,Steps", 101},
        {"DAZ Other", {"--full", other}, 0, 0, 2, "3.1/Ann/Other", "lips,face,eyesocket,skinhead,,/head", other,
         "View,Steps", 101},
        {"DAZ with four commas", {"--full", fourCommas}, 0, 0, 2, kDazDefaults, kGroupDefaults, fourCommas,
         "View,Steps", 101},
    };
    for (const StartCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case is a new process with the fixture's config and tmp directories.
        fresh::Result r = fresh::Run(Options(k));
        // A hang or a signal stops the case with the child's report, before any key is read.
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.signal, 0) << r.report;
        EXPECT_EQ(r.exitCode, 0) << r.report;
        EXPECT_EQ(r.Get("script failure"), "");
        EXPECT_EQ(r.Get("pictureEditorMode"), std::to_string(k.pictureEditorMode));
        EXPECT_EQ(r.Get("dazMode"), std::to_string(k.dazMode));
        EXPECT_EQ(r.Get("daz"), k.daz);
        EXPECT_EQ(r.Get("groups"), k.groups);
        EXPECT_EQ(r.Get("commandFile"), k.commandFile);
        EXPECT_EQ(r.Get("menus"), k.menus);
        EXPECT_EQ(r.Get("item32953"), "gone");
        EXPECT_EQ(r.Get("templateId"), std::to_string(k.templateId));
        // The seam's keywords follow the DAZ fields.
        std::string g = k.groups;
        std::vector<std::string> slot;
        // Takes the first four comma fields of the groups value: "c,b,d,e,,/head" gives c, b, d
        // and e, and the loop stops once four fields are held.
        for (size_t at = 0, comma; slot.size() < 4; at = comma + 1) {
            comma = g.find(',', at);
            slot.push_back(g.substr(at, comma - at));
        }
        // The text after the last '/': "2.0/Bob/M3" gives "M3", and the defaults give "---".
        std::string figure = std::string(k.daz).substr(std::string(k.daz).rfind('/') + 1);
        EXPECT_EQ(r.Get("keywords"), slot[0] + "," + slot[1] + "," + slot[2] + "," + slot[3] + "/head/" + figure);
        // The splash: topmost and shown during the 3-second pause, gone after it.
        EXPECT_EQ(r.Get("sleep"), "3000");
        EXPECT_EQ(r.Get("sleep.splash"), "open");
        EXPECT_EQ(r.Get("sleep.topmost"), "1");
        EXPECT_EQ(r.Get("sleep.visible"), "1");
        EXPECT_EQ(r.Get("splash"), "gone");
        // 5000 at the start plus the 3000 ms pause.
        EXPECT_EQ(r.Get("tick"), "8000");
        EXPECT_EQ(r.Get("zoomed"), "1");
        EXPECT_EQ(r.Get("title"), "Untitled - Brivanta");
        // The two panes of row 1, the overlay view active, at stage 0.
        EXPECT_EQ(r.Get("layout"), "2");
        EXPECT_EQ(r.Get("row0"), "0");
        // Row 0 is collapsed and row 1 holds the panes, so its height must not be 0.
        EXPECT_NE(r.Get("row1"), "0");
        EXPECT_EQ(r.Get("activePane"), "11");
        EXPECT_EQ(r.Get("stage"), "0");
        EXPECT_EQ(r.Get("progress"), "no window");
        // Timer 2 alone, with its 400 ms interval, is left on the frame before the loop runs.
        EXPECT_EQ(r.Get("timers"), "2:400;");
        EXPECT_EQ(r.Get("sleep.timers"), "2:400@5400;");
        // The picture editor with nothing on the clipboard gets a 16 x 16 picture, refuses it and
        // exits with code 0 before the loop ticks.
        if (k.pictureEditorMode && !k.clipboard) {
            // The 16 x 16 picture is refused and the program ends at once:
            // no template was read after it (the photo kernel had set 102).
            EXPECT_EQ(r.Get("exit"), "0");
            EXPECT_EQ(r.Get("exit.boxes"), "Wrong picture size/Error;");
            EXPECT_EQ(r.Get("exit.templateId"), "102");
            EXPECT_EQ(r.Get("exit.stage"), "0");
            EXPECT_FALSE(r.Has("tick.active"));
            continue;
        }
        // The remaining cases stay running past the first tick, which switches the layout from 2
        // to 1 and activates ViewOrig2D.
        EXPECT_FALSE(r.Has("exit"));
        EXPECT_EQ(r.Get("tick.timers"), "");
        EXPECT_EQ(r.Get("tick.active"), "ViewOrig2D");
        EXPECT_EQ(r.Get("tick.layout"), "1");
        if (k.pictureEditorMode) {
            EXPECT_EQ(r.Get("tick.photo"), "1024x768");
            EXPECT_EQ(r.Get("tick.templateId"), "121");
            EXPECT_EQ(r.Get("tick.stage"), "1000");
            EXPECT_NE(r.Get("tick.vertices"), "0");
        }
    }
}

// Two launches on the same config directory must leave Count=2 in the settings file.
TEST_F(StartUpTest, EachStartRaisesTheLaunchCounterByOne) {
    StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
    for (int run = 0; run < 2; ++run) {
        fresh::Options o = Options(k);
        // Without steps, each run ends right after the start-up.
        o.steps.clear();
        fresh::Result r = fresh::Run(o);
        ASSERT_EQ(r.exitCode, 0) << r.report;
    }
    std::ifstream in(config.path() + "/brivanta/settings.ini");
    std::stringstream s;
    s << in.rdbuf();
    // The counter is written without spaces around '='.
    EXPECT_NE(s.str().find("[Settings]\nCount=2\n"), std::string::npos) << s.str();
}

// A counter at the top of its range stays there (no overflow at start).
TEST_F(StartUpTest, TheLaunchCounterStopsAtItsTop) {
    ::mkdir((config.path() + "/brivanta").c_str(), 0700);
    {
        std::ofstream out(config.path() + "/brivanta/settings.ini");
        // The largest int, with spaces around '='. The file is compared byte for byte afterwards,
        // so a rewrite in the program's own format would fail the check.
        out << "[Settings]\nCount = 2147483647\n";
    }
    StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
    fresh::Options o = Options(k);
    o.steps.clear();
    fresh::Result r = fresh::Run(o);
    ASSERT_EQ(r.exitCode, 0) << r.report;
    std::ifstream in(config.path() + "/brivanta/settings.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "[Settings]\nCount = 2147483647\n");  // unchanged, so written as it was
}

// Fonts come from fontconfig; a system without any says so at start.
TEST_F(StartUpTest, WithoutAnyFontTheProgramSaysSo) {
    // A fontconfig file that names only a cache folder and no font folder, so a child that reads
    // it finds no font.
    const std::string conf = tmp.path() + "/fonts.conf";
    {
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << tmp.path() << "/fc</cachedir></fontconfig>\n";
    }
    // This process has looked fonts up, as any test before may have: the
    // program started from it looks them up in the configuration it names.
    ASSERT_NE(brv::FontFileFor("Arial", false, false), "");
    for (bool fonts : {true, false}) {
        StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
        fresh::Options o = Options(k);
        // Collects the texts of the message boxes raised during the start-up and the file that
        // Arial resolves to in the child.
        o.afterStart = [](fresh::Child& c) {
            std::string texts;
            for (const auto& b : c.driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
                texts += b.text + ";";
            c.Put("boxes", texts);
            c.Put("font", brv::FontFileFor("Arial", false, false));
        };
        o.steps.clear();
        // Set before Run so the child inherits it, and unset right after so later runs and tests
        // look fonts up normally.
        if (!fonts) ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        fresh::Result r = fresh::Run(o);
        ::unsetenv("FONTCONFIG_FILE");
        ASSERT_EQ(r.exitCode, 0) << r.report;
        if (fonts) {
            EXPECT_EQ(r.Get("boxes"), "");
            // With the system's fonts, Arial resolves to a Liberation Sans file.
            EXPECT_NE(r.Get("font").find("LiberationSans-Regular"), std::string::npos) << r.Get("font");
        } else {
            EXPECT_EQ(r.Get("boxes"),
                      "No font was found: texts cannot be shown. Install a TrueType font, such as DejaVu Sans.;");
            EXPECT_EQ(r.Get("font"), "");
        }
    }
}

TEST_F(StartUpTest, TheFileMenuShowsFourRecentFiles) {
    StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
    fresh::Options o = Options(k);
    o.afterStart = [](fresh::Child& c) {
        CFaceApp& app = *FaceApp();
        // Five Windows-style paths added in order, so five.fac is the newest and one.fac the
        // oldest.
        for (const char* p : {"C:\\a\\one.fac", "C:\\a\\two.fac", "C:\\a\\three.fac", "C:\\a\\four.fac", "C:\\a\\five.fac"})
            app.AddToRecentFileList(p);
        std::string items;
        // The items of the first top-level menu (File) whose ids fall in the 16 recent-file ids
        // starting at ID_FILE_MRU_FILE1.
        for (const brv::MenuItemInfo& m : c.driver.MenuItems(app.Frame()->m_hWnd, {0}))
            if (m.id >= ID_FILE_MRU_FILE1 && m.id <= ID_FILE_MRU_FILE1 + 15) items += m.text + ";";
        c.Put("recent", items);
        // Index 1 is the second newest entry.
        c.Put("second", std::string(app.GetRecentFileName(1).View()));
    };
    o.steps.clear();
    fresh::Result r = fresh::Run(o);
    EXPECT_EQ(r.exitCode, 0) << r.report;
    // shown as POSIX paths
    EXPECT_EQ(r.Get("recent"), "&1 /a/five.fac;&2 /a/four.fac;&3 /a/three.fac;&4 /a/two.fac;");
    EXPECT_EQ(r.Get("second"), "/a/four.fac");
    // Kept in the settings file for the next start.
    std::ifstream in(config.path() + "/brivanta/settings.ini");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("five.fac"), std::string::npos) << s.str();
    // The dropped entry is not kept in the settings file either.
    EXPECT_EQ(s.str().find("one.fac"), std::string::npos) << s.str();
}

// Two runs at once: the second start leaves the first run's snapshot, its
// page's kept state and the exchange picture (which a picture editor may be
// reading) alone; a start after both ended removes what no run holds.
TEST_F(StartUpTest, ASecondRunKeepsTheFirstRunsTemporaryFiles) {
    // The third run: it records the temporary folder it took and saves the template resource into
    // it.
    StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
    fresh::Options other = Options(k);
    other.steps.clear();
    other.afterStart = [](fresh::Child& c) {
        c.Put("folder", files::TempFolderPosix());
        actdoc->SaveTHEResource();
    };
    fresh::Options first = Options(k);
    first.steps.clear();
    first.afterStart = [](fresh::Child& c) {
        CFaceDoc& doc = *actdoc;
        // Reads template 121 and then writes the snapshot, the page's kept state and the exchange
        // picture, the three files the second run must leave alone.
        doc.LoadTHEResource(121, true);
        doc.SaveTHEResource();
        doc.SaveFACFile(CFaceDoc::KeptStatePath(), "b", true);
        std::string why;
        files::SafeSave(ExchangePicturePath(), "a picture", &why, files::SaveOptions{.privateFile = true});
        const std::string made[] = {str(doc.SnapshotPath()), str(CFaceDoc::KeptStatePath()), ExchangePicturePath()};
        std::vector<std::string> before;
        // Each file's bytes before the second start. An empty read later counts as "lost".
        for (const std::string& m : made) before.push_back(testsupport::fileBytes(brv::PosixPath(m)));
        // A second run starts while this one lives: a process of its own
        // that goes through the start-up's steps on the temporary folders.
        int fds[2];
        // If the pipe cannot be made, no key is written, and the test's checks on second.exit and
        // kept then fail.
        if (::pipe(fds) != 0) return;
        // Flushes buffered output so that the forked child does not write it a second time.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        // The child runs only the start-up's temporary-folder steps and reports the folder it
        // ended up with through the pipe. _exit ends it without running the parent's exit
        // handlers.
        if (pid == 0) {
            ::close(fds[0]);
            files::EmptyTempFolder();
            files::PrepareTempFolders();
            const std::string folder = files::TempFolderPosix();
            ::_exit(::write(fds[1], folder.data(), folder.size()) == ssize_t(folder.size()) ? 0 : 1);
        }
        ::close(fds[1]);
        std::string secondFolder;
        char buf[512];
        // Reads until end of file, which comes once the child has exited. The parent closed its
        // own write end just above.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) secondFolder.append(buf, std::size_t(n));
        ::close(fds[0]);
        int status = -1;
        ::waitpid(pid, &status, 0);
        // -1 unless the child exited normally. Exit code 1 means its write was short.
        c.Put("second.exit", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        c.Put("second.folder", secondFolder);
        std::string kept;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string now = testsupport::fileBytes(brv::PosixPath(made[i]));
            // "kept" only if the file existed before and its bytes are unchanged. The name is
            // taken after the last '/' or '\'.
            kept += (!before[i].empty() && now == before[i] ? "kept " : "lost ") +
                    made[i].substr(made[i].find_last_of("\\/") + 1) + ";";
        }
        c.Put("kept", kept);
        c.Put("folder", files::TempFolderPosix());
    };
    fresh::Result r = fresh::Run(first);
    ASSERT_EQ(r.exitCode, 0) << r.report;
    const std::string fmtmp = tmp.path() + "/fmtmp";
    EXPECT_EQ(r.Get("folder"), fmtmp);
    EXPECT_EQ(r.Get("second.exit"), "0");
    const std::string second = r.Get("second.folder");
    // The second run, finding fmtmp taken, uses a folder inside it.
    ASSERT_EQ(second.substr(0, fmtmp.size() + 1), fmtmp + "/");
    // Snapshot, kept state and exchange picture, in the order of made.
    EXPECT_EQ(r.Get("kept"), "kept Tempmen100.the;kept $23_4.tmp;kept exchange.bmp;");
    // Both ended: the next start takes fmtmp and removes what they left.
    fresh::Result third = fresh::Run(other);
    ASSERT_EQ(third.exitCode, 0) << third.report;
    EXPECT_EQ(third.Get("folder"), fmtmp);
    EXPECT_FALSE(std::filesystem::exists(fmtmp + "/exchange.bmp"));
    EXPECT_FALSE(std::filesystem::exists(fmtmp + "/$23_4.tmp"));
    EXPECT_FALSE(std::filesystem::exists(second));
}

// A $TMPDIR that cannot be used is said at start and /tmp is used instead.
TEST_F(StartUpTest, AnUnusableTmpdirIsSaidAtStart) {
    const std::string file = tmp.path() + "/a file";
    std::ofstream(file) << "x";
    // Read and execute only, so an unprivileged child cannot write into it.
    const std::string locked = tmp.path() + "/locked";
    ::mkdir(locked.c_str(), 0500);
    struct Case {
        std::string tmpDir;
        std::string box;
    } cases[] = {
        {tmp.path() + "/missing", "The temporary folder " + tmp.path() + "/missing (TMPDIR) does not exist: /tmp is used instead."},
        {file, "The temporary folder " + file + " (TMPDIR) is not a folder: /tmp is used instead."},
        {locked, ::geteuid() == 0 ? "" : "The temporary folder " + locked + " (TMPDIR) cannot be written: /tmp is used instead."},
        {tmp.path(), ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tmpDir);
        StartCase s{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
        fresh::Options o = Options(s);
        o.tmpDir = k.tmpDir;
        o.steps.clear();
        o.afterStart = [](fresh::Child& c) {
            std::string texts;
            for (const auto& b : c.driver.Backend().EventsOf(brv::HeadlessBackend::Event::kMessageBox))
                texts += b.text + ";";
            c.Put("boxes", texts);
            c.Put("folder", files::TempFolderPosix());
        };
        fresh::Result r = fresh::Run(o);
        ASSERT_EQ(r.exitCode, 0) << r.report;
        EXPECT_EQ(r.Get("boxes"), k.box.empty() ? "" : k.box + ";");
        // After a box, the child falls back to a folder under /tmp: the first 10 characters read
        // "/tmp/fmtmp".
        if (!k.box.empty()) { EXPECT_EQ(r.Get("folder").substr(0, 10), "/tmp/fmtmp"); }
    }
    ::chmod(locked.c_str(), 0700);
}

// A project named by a relative path on the command line is listed once
// among the recent files, by the whole path it was saved under, and the
// title shows that path.
TEST_F(StartUpTest, AProjectNamedRelativelyIsListedOnceByItsWholePath) {
    TempDir work;
    const std::string whole = work.path() + "/out/anna.fac";
    std::filesystem::create_directories(work.path() + "/out");
    StartCase k{"full", {"--full"}, 0, 0, 0, "", "", "", "", 0};
    fresh::Options save = Options(k);
    save.afterStart = [whole](fresh::Child& c) {
        // Builds a project at the photo stage on template 121 with 512 as its size, then saves it
        // under the absolute path. Put records the result as "1" on success.
        MakeProject(*actdoc, svc::kStagePhoto, 121, 512);
        c.Put("saved", actdoc->SaveFACFile(whole.c_str(), "b", false));
    };
    save.steps.clear();
    fresh::Result saved = fresh::Run(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.report;
    ASSERT_EQ(saved.Get("saved"), "1") << saved.report;

    // The second run names the project relative to the work folder.
    fresh::Options open = Options(StartCase{"full", {"--full", "out/anna.fac"}, 0, 0, 0, "", "", "", "", 0});
    // Runs in the child before the start-up, so "out/anna.fac" resolves inside the work folder.
    open.before = [dir = work.path()](fresh::Child&) { ASSERT_EQ(::chdir(dir.c_str()), 0); };
    // No start-up recording and no cancelled file dialogs in this run.
    open.afterStart = nullptr;
    open.steps = {[](fresh::Child& c) {
        // Lets the first tick run, which opens the project, before its state is read.
        c.driver.AdvanceClock(400);
        CFaceApp& app = *FaceApp();
        c.Put("stage", actdoc->stage);
        c.Put("recent", str(app.GetRecentFileName(0)) + ";" + str(app.GetRecentFileName(1)));
        c.Put("title", str(actdoc->GetTitle()));
        c.Put("projectName", str(actdoc->projectName));
    }};
    fresh::Result r = fresh::Run(open);
    ASSERT_EQ(r.exitCode, 0) << r.report;
    EXPECT_EQ(r.Get("stage"), "1000") << r.report;
    // A single entry: the second name is empty, so the value ends with ";".
    EXPECT_EQ(r.Get("recent"), whole + ";");
    EXPECT_EQ(r.Get("title"), whole);
    // The project name is the whole path without its ".fac" extension.
    EXPECT_EQ(r.Get("projectName"), work.path() + "/out/anna");
}
