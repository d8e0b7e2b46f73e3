// The shared progress window, the notes and the login, over the running
// program's frame.

#include <gtest/gtest.h>

#include "document/ids.h"
#include "dialogs/dlglogin.h"
#include "dialogs/dlgnotes.h"
#include "dialogs/dlgprogress.h"
#include "framework/datetime.h"
#include "framework/window_state.h"
#include "seams/workflow.h"
#include "tests/app/shell_fixture.h"

namespace {

// A press and release of the left button at a screen point, as a backend
// would deliver it.
void postClick(CPoint screen) {
    // The button goes down before it comes up, so each point gets one whole click, just as when it
    // is pressed by hand.
    for (auto kind : {brv::RawInput::kButtonDown, brv::RawInput::kButtonUp}) {
        brv::RawInput in;
        in.kind = kind;
        in.screen = screen;
        brv::PostInput(in);
    }
}

// The centre of the window's screen rectangle as the headless driver reports it, used as a click
// target.
CPoint centreOf(HWND window) { return brv::HeadlessDriver::ScreenRect(window).CenterPoint(); }

}  // namespace

// Each test starts the shell, cancels its start dialogs, lets one tick run and then works on the
// one progress dialog that the application holds.
class ProgressTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(Start());
        CancelStartDialogs();
        driver.Pump();  // the frame's first tick, due since the splash's pause
        progress = App().progressDialog;
        ASSERT_NE(progress, nullptr);
    }
    // The dialog is looked up by its template, so this is null whenever the progress window is
    // closed.
    HWND Window() { return brv::HeadlessDriver::FindDialog(IDD_PROGRESS); }
    CDlgProgress* progress = nullptr;
};

TEST_F(ProgressTest, IsTheInstalledProgressAndMakesItsWindowOnlyWhenOpened) {
    // The service interface and the application's dialog must be the same object, so work started
    // through either one shows in the same window.
    EXPECT_EQ(&svc::progress(), static_cast<svc::Progress*>(progress));
    EXPECT_EQ(Window(), nullptr);
    EXPECT_EQ(progress->Step(3), 1);  // no window: the flag, nothing else
    // Close with no window open also reports 1.
    EXPECT_EQ(progress->Close(), 1);
}

TEST_F(ProgressTest, OpenTwiceLeavesOneWindowWithTheSecondCaptionAndRange) {
    driver.Run([&] { EXPECT_NE(progress->Open(0, 10, CString("Searching perspective"), false), 0); });
    driver.Run([&] { EXPECT_NE(svc::progress().Open(5, 40000, "Applying texture", true), 0); });
    // Windows are counted by the template they were made from: a second Open must reuse the
    // existing window rather than stack a new one.
    int windows = 0;
    for (HWND h : brv::HeadlessDriver::TopLevelWindows())
        if (brv::Record(h) && brv::Record(h)->dialogTemplate == IDD_PROGRESS) ++windows;
    EXPECT_EQ(windows, 1);
    HWND w = Window();
    ASSERT_NE(w, nullptr);
    // Control 1037 carries the caption, 1015 is the bar and 1026 is the Stop button, shown because
    // the second Open passed true.
    EXPECT_EQ(brv::HeadlessDriver::Inspect(brv::HeadlessDriver::FindControl(w, 1037)).text, "Applying texture");
    brv::ControlInfo bar = brv::HeadlessDriver::Inspect(brv::HeadlessDriver::FindControl(w, 1015));
    EXPECT_EQ(bar.min, 5);
    EXPECT_EQ(bar.max, 40000);  // kept whole, not as a 16-bit value
    EXPECT_EQ(bar.pos, 5);
    EXPECT_TRUE(brv::HeadlessDriver::Inspect(brv::HeadlessDriver::FindControl(w, 1026)).visible);
    // Step adds its argument to the position: starting at 5, steps of 0, 1 and 2 give 5 + 0 + 1 +
    // 2 = 8.
    for (int i = 0; i < 3; ++i) driver.Run([&] { progress->Step(i); });
    EXPECT_EQ(brv::HeadlessDriver::Inspect(brv::HeadlessDriver::FindControl(w, 1015)).pos, 8);
    // Placed 2 pixels right of and below the frame's client corner.
    CPoint corner(0, 0);
    // The frame's client origin is converted to screen space so it can be compared with the
    // dialog's screen rectangle.
    Frame().ClientToScreen(&corner);
    EXPECT_EQ(brv::HeadlessDriver::ScreenRect(w).TopLeft(), CPoint(corner.x + 2, corner.y + 2));
    driver.Run([&] { progress->Close(); });
    EXPECT_EQ(Window(), nullptr);
    // Once the window is closed, the frame must take input again.
    EXPECT_TRUE(Frame().IsWindowEnabled());
}

TEST_F(ProgressTest, StopHoldsUntilTheNextOpen) {
    driver.Run([&] { progress->Open(0, 10, CString("Changing geometry"), true); });
    HWND w = Window();
    driver.ClickControl(brv::HeadlessDriver::FindControl(w, 1026));
    // Three steps after Stop; the first and the last are checked, so the flag holds across every
    // step in between.
    int steps[3];
    driver.Run([&] {
        for (int& s : steps) s = progress->Step(1);
    });
    EXPECT_EQ(steps[0], 0);
    EXPECT_EQ(steps[2], 0);
    EXPECT_TRUE(::IsWindow(w));  // the operation decides; the window stays
    driver.Run([&] { progress->Close(); });
    // After Close the bar is gone: Step moves nothing and keeps the flag.
    driver.Run([&] { EXPECT_EQ(progress->Step(1), 0); });
    EXPECT_EQ(Window(), nullptr);
    driver.Run([&] { progress->Open(0, 10, CString("Mirroring left to right"), false); });
    // The new Open clears the stop flag and, with false, hides the Stop button.
    driver.Run([&] { EXPECT_EQ(progress->Step(1), 1); });
    EXPECT_FALSE(brv::HeadlessDriver::Inspect(brv::HeadlessDriver::FindControl(Window(), 1026)).visible);
    driver.Run([&] { progress->Close(); });
}

// While an operation runs only paint, timers and its Stop button get
// through: a click on a view and a menu command do nothing.
TEST_F(ProgressTest, OtherInputWaitsOutTheOperation) {
    CMainFrame& f = Frame();
    Doc().stage = svc::kStagePhoto;
    driver.Run([&] { f.OnViews4(); });
    driver.Run([&] { f.m_wndSplitter.SetActivePane(1, 0); });
    CFaceView* before = f.ActiveFaceView();
    f.tool = 1;
    driver.Run([&] { progress->Open(0, 10, CString("Searching perspective"), true); });
    // The event log is cleared so that the beep count below covers only the input posted during
    // the operation.
    driver.Backend().Reset();
    int goOn = -1;
    driver.Run([&] {
        // All of this input is queued in the same run as the Step. It waits in the queue until
        // Step pumps messages, and only the Stop click has any effect.
        postClick(centreOf(Doc().GetViewEdit3D<CFaceView>()->m_hWnd));
        ::PostMessage(f.m_hWnd, WM_COMMAND, ID_ZOOM, 0);
        ::PostMessage(f.m_hWnd, WM_KEYDOWN, 'O', 0);
        postClick(centreOf(brv::HeadlessDriver::FindControl(Window(), 1026)));
        goOn = progress->Step(1);
    });
    EXPECT_EQ(goOn, 0);  // Stop was pressed
    EXPECT_EQ(f.ActiveFaceView(), before);
    EXPECT_EQ(f.tool, 1);
    EXPECT_EQ(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size(), 1u);  // the click on the view
    driver.Run([&] { progress->Close(); });
    // Afterwards the frame takes input again.
    driver.Click(Doc().GetViewEdit3D<CFaceView>()->m_hWnd, CPoint(20, 20));
    EXPECT_EQ(f.ActiveFaceView(), Doc().GetViewEdit3D<CFaceView>());
}

// Each step paints the progress window and hands it to the desktop; the
// frame, invalid meanwhile, keeps its last picture until the operation ends.
TEST_F(ProgressTest, StepsPaintOnlyTheProgressWindow) {
    // The frame itself stands for the view whose paint is held back.
    CWnd* view = &Frame();
    ASSERT_TRUE(view->IsWindowVisible());
    driver.Run([&] { progress->Open(0, 10, CString("Searching perspective"), false); });
    HWND w = Window();
    ASSERT_NE(w, nullptr);
    // The log is cleared so that BusyShows lists only the two steps below.
    driver.Backend().Reset();
    driver.Run([&] {
        // Both windows are made invalid before the step, so the check shows which of them Step
        // actually paints.
        view->Invalidate();
        ::InvalidateRect(w, nullptr, TRUE);
        progress->Step(1);
        EXPECT_TRUE(brv::Record(w)->invalid.IsRectEmpty()) << "the progress window waits for its paint";
        EXPECT_FALSE(brv::Record(view->m_hWnd)->invalid.IsRectEmpty()) << "the frame painted during the operation";
        progress->Step(2);
    });
    // Each Step hands the progress window to the desktop once: two steps, two entries.
    EXPECT_EQ(driver.Backend().BusyShows(), (std::vector<HWND>{w, w}));
    driver.Run([&] { progress->Close(); });
    // A pump after Close lets the frame's held-back paint run.
    driver.Pump();
    EXPECT_TRUE(brv::Record(view->m_hWnd)->invalid.IsRectEmpty());  // painted once it ended
}

namespace {
// A top-level window that only counts the timer messages it receives.
struct Ticker : CWnd {
    int ticks = 0;
    void OnTimer(UINT_PTR) override { ++ticks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Ticker, CWnd)
  ON_WM_TIMER()
END_MESSAGE_MAP()
}  // namespace

TEST_F(ProgressTest, TimersStillRunDuringTheOperation) {
    Ticker t;
    MakeTopLevel(&t, "ticker");
    // Timer 7 fires every 100 ms.
    t.SetTimer(7, 100);
    driver.Run([&] {
        progress->Open(0, 10, CString("Applying texture"), false);
        // Moving the backend clock 150 ms ahead makes one 100 ms period due during the operation,
        // and Step must deliver it, so ticks ends at 1.
        driver.Backend().AdvanceClock(150);
        progress->Step(1);
        progress->Close();
    });
    EXPECT_EQ(t.ticks, 1);
    t.DestroyWindow();
}

// ---------------------------------------------------------------- notes

class NotesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(Start());
        CancelStartDialogs();
        // The clock is fixed at 7 March 2005, 09:05:30; the stamp shows minutes only, so the
        // seconds never appear.
        driver.Backend().SetClock(CTime(2005, 3, 7, 9, 5, 30).GetTime(), 0);
    }
    // Runs the notes from the frame's command, confirmed or cancelled.
    void Notes(bool confirm) {
        // Scripts the next modal dialog to close with OK or Cancel.
        driver.OnNextModal([this, confirm](HWND d) {
            driver.ClickControl(brv::HeadlessDriver::FindControl(d, confirm ? IDOK : IDCANCEL));
        });
        Doc().stage = svc::kStagePhoto;
        driver.Run([&] { Frame().SendMessage(WM_COMMAND, ID_NOTES, 0); });
        // No script left over proves the command really opened a modal dialog and used the script.
        EXPECT_EQ(driver.Backend().PendingModalScripts(), 0);
    }
    // The notes as stored on the document's 2D kernel.
    std::string Kept() { return std::string(Doc().kernel2D->notes.View()); }
};

TEST_F(NotesTest, EachOpeningStampsTheDateAndTime) {
    // Constructing the dialog adds the stamp. Language 1038 puts the year first; 1031 and the
    // default give the day first.
    EXPECT_EQ(std::string(CDlgNotes().m_Text.View()), "07.03.2005  -  09:05\r\n");
    App().languageId = 1038;
    EXPECT_EQ(std::string(CDlgNotes().m_Text.View()), "2005.03.07  -  09:05\r\n");
    App().languageId = 1031;
    EXPECT_EQ(std::string(CDlgNotes().m_Text.View()), "07.03.2005  -  09:05\r\n");
    // Old notes end with one empty line before the stamp.
    Doc().kernel2D->notes = "left eye marked";
    EXPECT_EQ(std::string(CDlgNotes().m_Text.View()), "left eye marked\r\n\r\n07.03.2005  -  09:05\r\n");
}

TEST_F(NotesTest, OnlyAConfirmedDialogKeepsItsStamp) {
    Notes(true);
    EXPECT_EQ(Kept(), "07.03.2005  -  09:05\r\n");
    // 60000 ms is one minute, so 09:05:30 becomes 09:06:30 and the second stamp reads 09:06.
    driver.Backend().AdvanceClock(60000);
    Notes(true);
    EXPECT_EQ(Kept(), "07.03.2005  -  09:05\r\n\r\n07.03.2005  -  09:06\r\n");
    // Cancel must leave the stored notes exactly as they were.
    Notes(false);
    EXPECT_EQ(Kept(), "07.03.2005  -  09:05\r\n\r\n07.03.2005  -  09:06\r\n");
}

TEST_F(NotesTest, TheTextTypedIsKept) {
    driver.OnNextModal([this](HWND d) {
        HWND edit = brv::HeadlessDriver::FindControl(d, 1125);
        driver.ClickControl(edit);
        // Clicking into edit 1125 must leave an empty selection, so the typing inserts next to the
        // stamp instead of replacing it.
        EXPECT_EQ(brv::HeadlessDriver::Inspect(edit).selStart, brv::HeadlessDriver::Inspect(edit).selEnd);
        driver.Type("chin");
        driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK));
    });
    Doc().stage = svc::kStagePhoto;
    driver.Run([&] { Frame().SendMessage(WM_COMMAND, ID_NOTES, 0); });
    std::string kept = Kept();
    // Both the typed word and the stamp must reach the document.
    EXPECT_NE(kept.find("chin"), std::string::npos) << kept;
    EXPECT_NE(kept.find("07.03.2005  -  09:05"), std::string::npos) << kept;
}

// ---------------------------------------------------------------- login

class LoginTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(Start());
        CancelStartDialogs();
    }
    // The password typed and confirmed; the result as the dialog left it.
    bool Login(const std::string& password, bool before = false) {
        // The result is seeded with before, so a wrong password is seen to write false rather than
        // just leave the value alone.
        bool result = before;
        driver.OnNextModal([this, password](HWND d) {
            // The text is set straight into password edit 1069, then the dialog is confirmed.
            HWND edit = brv::HeadlessDriver::FindControl(d, 1069);
            ::SetWindowText(edit, password.c_str());
            driver.ClickControl(brv::HeadlessDriver::FindControl(d, IDOK));
        });
        driver.Run([&] {
            // The dialog writes its verdict through the pointer to result.
            CDlgLogin login(&result, &Frame(), &Doc());
            EXPECT_EQ(login.DoModal(), IDOK);
        });
        return result;
    }
};

TEST_F(LoginTest, OnlyTheWholePasswordMatches) {
    EXPECT_TRUE(Login("62917035"));
    // Empty, padded on either side, one digit short and one digit extra: each must clear a result
    // that started as true.
    for (const char* wrong : {"", "62917035 ", " 62917035", "6291703", "629170351"})
        EXPECT_FALSE(Login(wrong, true)) << "\"" << wrong << "\"";
    // No login dialog may stay open after these runs.
    EXPECT_TRUE(brv::HeadlessDriver::FindDialog(IDD_LOGIN) == nullptr);
}

TEST_F(LoginTest, EscapeBeepsAndLeavesTheResult) {
    for (bool before : {true, false}) {
        bool result = before;
        // The log is cleared on every pass, so exactly one beep is expected per Escape.
        driver.Backend().Reset();
        driver.OnNextModal([this](HWND) { driver.Key(VK_ESCAPE); });
        driver.Run([&] {
            CDlgLogin login(&result, &Frame(), &Doc());
            EXPECT_EQ(login.DoModal(), IDCANCEL);
        });
        EXPECT_EQ(result, before);
        EXPECT_EQ(driver.Backend().EventsOf(brv::HeadlessBackend::Event::kBeep).size(), 1u);
    }
}
