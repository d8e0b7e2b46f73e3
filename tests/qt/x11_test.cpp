// Under a real X server only: input made by another X client (xdotool)
// reaches the program as Windows messages, the pixels reach the server
// (ImageMagick's import of the root window shows what the widgets show), a
// window shown before a blocking Sleep is on the screen during it, what is
// presented at once is on the screen before any event is handled (and no
// more of the window is sent again), and the activation ends where the
// program put it last.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QAbstractButton>
#include <QFontMetrics>
#include <QMessageBox>
#include <QWidget>

#include <QPaintEvent>
#include <QScreen>
#include <QGuiApplication>
#include <cstring>
#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <thread>

#include "framework/window_state.h"
#include "framework/wnd.h"

#include "tests/framework/temp_dir.h"
#include "tests/qt/qt_support.h"
#include "tests/qt/frame_fixture.h"

namespace {

using qtapp::Log;
using qtsupport::Backend;

bool Logged(const std::string& line) {
  for (const std::string& l : Log())
    if (l == line) return true;
  return false;
}

void Xdotool(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QImage ScreenShot(const std::string& path) {
  int code = QProcess::execute("import", {"-window", "root", QString::fromStdString(path)});
  EXPECT_EQ(code, 0);
  return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

class X11Test : public qtapp::FrameTest {
 protected:
  void SetUp() override {
    qtsupport::Backend();  // the platform it runs on
    if (!qtsupport::OnX11()) GTEST_SKIP() << "needs an X server";
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitForWindowActive(qtsupport::WindowOf(fh), qtsupport::kStateWaitMs));
    qtsupport::PumpFor(100);
    Log().clear();
  }
  // The screen point of a window's client point, as X knows it.
  static QStringList At(HWND window, CPoint client) {
    POINT p = client;
    ::ClientToScreen(window, &p);
    return {QString::number(p.x), QString::number(p.y)};
  }

  TempDir dir;
};

TEST_F(X11Test, InputFromAnotherClient) {
  // A click on an inactive view only activates it.
  qtapp::PaneView* target = frame->GetActiveView() == frame->Pane(1, 1) ? frame->Pane(1, 0) : frame->Pane(1, 1);
  int index = target->pane - AFX_IDW_PANE_FIRST;
  Xdotool(QStringList{"mousemove"} + At(*target, CPoint(40, 50)) + QStringList{"click", "1"});
  ASSERT_TRUE(qtsupport::WaitFor([&] { return frame->GetActiveView() == target; }));
  EXPECT_EQ(Log(), std::vector<std::string>{"activated " + std::to_string(index)});
  // The next click is the view's; a wheel notch zooms it.
  Xdotool({"click", "1"});
  ASSERT_TRUE(qtsupport::WaitFor([&] { return Logged("up " + std::to_string(index) + " 40,50"); }));
  Xdotool({"click", "4"});
  ASSERT_TRUE(qtsupport::WaitFor([&] { return target->zoom != 1.0; }));
  EXPECT_DOUBLE_EQ(target->zoom, 1.25);
  // F6 moves to the next pane.
  int r0 = 0, c0 = 0;
  ASSERT_TRUE(frame->splitter.IsChildPane(target, &r0, &c0));
  Xdotool({"key", "F6"});
  ASSERT_TRUE(qtsupport::WaitFor([&] { return frame->GetActiveView() != target; }));
  int row = 0, col = 0;
  ASSERT_TRUE(frame->splitter.IsChildPane(frame->GetActiveView(), &row, &col));
  EXPECT_EQ(row * 2 + col, (r0 * 2 + c0 + 1) % 4);
  // A drag in the active view released over another view still ends in it.
  Log().clear();
  auto* active = static_cast<qtapp::PaneView*>(frame->GetActiveView());
  std::string name = std::to_string(active->pane - AFX_IDW_PANE_FIRST);
  Xdotool(QStringList{"mousemove"} + At(*active, CPoint(30, 30)) + QStringList{"mousedown", "1"});
  Xdotool(QStringList{"mousemove"} + At(*target, CPoint(30, 30)) + QStringList{"mouseup", "1"});
  ASSERT_TRUE(qtsupport::WaitFor([&] { return Log().size() >= 2; }));
  EXPECT_EQ(Log()[0], "down " + name + " 30,30");
  EXPECT_EQ(Log()[1].rfind("up " + name + " ", 0), 0u) << Log()[1];
}

// Idle work done in slices gives way to input: a click another client makes
// while the slices run is handled between two of them, not after the last.
TEST_F(X11Test, IdleSlicesGiveWayToInput) {
  auto* view = dynamic_cast<qtapp::PaneView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  const std::string down = "down " + std::to_string(view->pane - AFX_IDW_PANE_FIRST) + " 40,50";
  // Far more slices than the click needs to come through.
  constexpr int kSlices = 5000;
  int slices = 0, slicesAtClick = -1;
  bool sent = false;
  app->idleWork = [&](LONG) -> BOOL {
    if (Logged(down) || slices == kSlices) {
      slicesAtClick = slices;
      ::PostQuitMessage(0);
      return FALSE;
    }
    if (!sent) {
      sent = true;
      Xdotool(QStringList{"mousemove"} + At(*view, CPoint(40, 50)) + QStringList{"click", "1"});
    }
    ++slices;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slice of work
    return TRUE;
  };
  qtsupport::Run([&] { app->Run(); });
  app->idleWork = nullptr;
  EXPECT_TRUE(sent);
  EXPECT_LT(slicesAtClick, kSlices) << "the click waited for the idle work's end";
  EXPECT_TRUE(Logged(down));
}

TEST_F(X11Test, TheScreenShowsWhatTheWidgetsShow) {
  qtsupport::PumpFor(100);
  QImage grab = qtsupport::Grab(*frame);
  QImage screen = ScreenShot(dir / "root.png");
  qtsupport::Save(screen, "root");
  QWidget* view = Backend().SurfaceWidget(*frame);
  QPoint origin = view->mapToGlobal(QPoint(0, 0));
  ASSERT_EQ(screen.size(), QSize(1280, 1024));
  QImage part = screen.copy(QRect(origin, grab.size()));
  int differ = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x)
      if ((grab.pixel(x, y) & 0xFFFFFF) != (part.pixel(x, y) & 0xFFFFFF)) ++differ;
  EXPECT_EQ(differ, 0);
}

TEST_F(X11Test, AWindowShownBeforeASleepIsOnTheScreen) {
  CWnd popup;
  CBrush red(RGB(200, 30, 40));
  LPCSTR cls = AfxRegisterWndClass(0, nullptr, red);
  popup.CreateEx(WS_EX_TOPMOST, cls, "", WS_POPUP, CRect(300, 200, 700, 500), nullptr, 0);
  popup.ShowWindow(SW_SHOW);
  popup.UpdateWindow();
  // No event is handled from here on but what Sleep does.
  ::Sleep(300);
  QImage screen = ScreenShot(dir / "sleep.png");
  qtsupport::Save(screen, "sleep");
  EXPECT_EQ(QColor(screen.pixel(500, 350)), QColor(200, 30, 40));
  EXPECT_EQ(QColor(screen.pixel(301, 201)), QColor(200, 30, 40));
}

// What the frame's surface widget paints.
class PaintWatch : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
    return false;
  }
};

// A present at once puts on the screen, before any event is handled, what
// was just painted and what was painted and handed over earlier; and only
// that is drawn again, not the frame's whole surface (megabytes for the X
// server each time): a hidden pane's redraw draws nothing.
TEST_F(X11Test, APresentAtOnceShowsWhatWaitsAndNoMore) {
  qtapp::PaneView* shown = frame->Pane(0, 0);
  qtapp::PaneView* hidden = frame->Pane(0, 1);
  hidden->ShowWindow(SW_HIDE);
  qtsupport::PumpFor(100);
  QWidget* view = Backend().SurfaceWidget(*frame);
  const QRect paneRect = [&] {
    const CRect r = brv::WindowOnSurface(*shown);
    return QRect(r.left, r.top, r.Width(), r.Height());
  }();
  auto redrawNow = [](CWnd* w) { w->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); };
  struct Case {
    const char* what;
    COLORREF colour;               // the shown pane's new colour
    std::function<void()> steps;   // then no event is handled until the screen shot
    bool paints;                   // whether the surface widget paints at all
  };
  const Case cases[] = {
      {"the shown pane redrawn at once", RGB(200, 30, 40), [&] { redrawNow(shown); }, true},
      {"the shown pane painted and handed over, then the hidden one redrawn at once", RGB(30, 160, 60),
       [&] {
         shown->Invalidate(FALSE);
         brv::PaintAllNow();
         redrawNow(hidden);
       },
       true},
      {"the hidden pane redrawn at once, nothing waiting", RGB(30, 40, 200), [&] { redrawNow(hidden); }, false},
  };
  COLORREF onScreen = shown->colour;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaintWatch watch;
    view->installEventFilter(&watch);
    shown->colour = c.colour;
    c.steps();
    view->removeEventFilter(&watch);
    if (c.paints) onScreen = c.colour;
    QImage screen = ScreenShot(dir / "present.png");
    const QPoint centre = view->mapToGlobal(paneRect.center());
    EXPECT_EQ(QColor(screen.pixel(centre)), QColor(GetRValue(onScreen), GetGValue(onScreen), GetBValue(onScreen)));
    EXPECT_EQ(watch.painted.isEmpty(), !c.paints);
    EXPECT_TRUE(paneRect.contains(watch.painted.boundingRect()) || watch.painted.isEmpty())
        << "painted " << watch.painted.boundingRect().width() << "x" << watch.painted.boundingRect().height();
    // What the last case left for later is painted now.
    qtsupport::PumpFor(50);
  }
}

// The X server hands Qt each activation the program asks for a while after
// the request; one the program has moved on from meanwhile (the frame
// activated as a page closes, then the next page) must not take the
// activation back. Each case ends with the framework, Qt and the X server
// on the page, and the framework's activation never left it on the way.
TEST_F(X11Test, LateActivationsDoNotUndoTheLastOne) {
  struct Case {
    const char* what;
    std::function<void()> steps;  // the frame's page (re)opened and active at the end
  };
  auto reopen = [&] {
    if (frame->controls && frame->controls->m_hWnd) frame->controls->DestroyWindow();
    frame->SetActiveWindow();
    frame->OnControls();
  };
  auto toAndFro = [&] {
    if (!frame->controls || !frame->controls->m_hWnd) frame->OnControls();
    frame->controls->SetActiveWindow();
    frame->SetActiveWindow();
    frame->controls->SetActiveWindow();
    frame->SetActiveWindow();
    frame->controls->SetActiveWindow();
  };
  const Case cases[] = {{"a page closed, the frame, a new page shown", reopen},
                        {"the frame and a shown page in turn", toAndFro}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE(round);
      qtsupport::Run(c.steps);
      ASSERT_TRUE(frame->controls && frame->controls->m_hWnd);
      HWND page = frame->controls->m_hWnd;
      ASSERT_EQ(::GetActiveWindow(), page);
      QWidget* top = Backend().TopWidget(page);
      bool left = false;
      const bool settled = qtsupport::WaitFor(
          [&] {
            left = left || ::GetActiveWindow() != page;
            return ::GetActiveWindow() == page && QApplication::activeWindow() == top && brv::KeyboardFocusWithin(top);
          },
          120000);
      EXPECT_FALSE(left) << "the framework's activation went back to the frame";
      ASSERT_TRUE(settled) << "active: " << (::GetActiveWindow() == fh ? "the frame" : "the page") << ", Qt's "
                           << (QApplication::activeWindow() == top ? "the page" : "another");
    }
  }
}

// A window property as xprop prints it (empty: none).
QString Property(QWidget* top, const char* name) {
  QProcess p;
  p.start("xprop", {"-id", QString::number(top->winId()), name});
  EXPECT_TRUE(p.waitForFinished(10000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  return out.contains("not found") || out.contains("no such atom") ? QString() : out;
}

// Whether a window manager took the screen (its check window named on the
// root).
void Managed(bool& managed) {
  QProcess wm;
  wm.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
  ASSERT_TRUE(wm.waitForFinished(10000));
  managed = wm.readAllStandardOutput().contains("window id");
}

// Under a window manager, a frame hidden and shown maximised again at once
// (as the program's start does) is maximised in the manager's state and
// stays so in the framework's: mapped again before the manager saw it
// withdrawn, it lost the state the program asked for.
TEST_F(X11Test, AFrameShownAgainAtOnceStaysMaximised) {
  bool managed = false;
  ASSERT_NO_FATAL_FAILURE(Managed(managed));
  if (!managed) GTEST_SKIP() << "needs a window manager";
  QWidget* top = Backend().TopWidget(fh);
  ASSERT_NE(top, nullptr);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    qtsupport::Run([&] {
      frame->ShowWindow(SW_HIDE);
      frame->ShowWindow(SW_SHOWMAXIMIZED);
    });
    // Managed again, then everything the manager was sent is handled.
    ASSERT_TRUE(qtsupport::WaitFor([&] { return Property(top, "WM_STATE").contains("Normal"); }));
    brv::WindowManagerCaughtUp(top);
    const QString state = Property(top, "_NET_WM_STATE");
    EXPECT_TRUE(state.contains("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains("_NET_WM_STATE_MAXIMIZED_HORZ"))
        << state.toStdString();
    // The framework heard of it as Qt did.
    ASSERT_TRUE(qtsupport::WaitFor([&] { return top->isMaximized() == state.contains("MAXIMIZED_VERT"); }));
    qtsupport::Pump();
    EXPECT_TRUE(frame->IsZoomed());
    if (HasFailure()) break;
  }
}


// Asks the window manager to restore a maximised window, as the button on
// its title bar does (a request of another client: Qt hears of the change
// only from the manager).
void Unmaximise(QWidget* top) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_TRUE(x11 && x11->connection());
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = xcb_window_t(top->winId());
  e.type = atom("_NET_WM_STATE");
  e.data.data32[0] = 0;  // remove
  e.data.data32[1] = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  e.data.data32[2] = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  e.data.data32[3] = 1;  // a normal application
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

// Under a window manager, the frame that was first shown maximised and is
// then restored by the manager takes the program's own normal place (as
// Windows restores to a window's normal placement), its title bar on the
// screen: not the screen-sized place it was first mapped at.
TEST_F(X11Test, AFrameRestoredByTheManagerTakesItsNormalPlace) {
  bool managed = false;
  ASSERT_NO_FATAL_FAILURE(Managed(managed));
  if (!managed) GTEST_SKIP() << "needs a window manager";
  QWidget* top = Backend().TopWidget(fh);
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(qtsupport::WaitFor([&] { return Property(top, "_NET_WM_STATE").contains("MAXIMIZED_VERT"); }));
  brv::WindowManagerCaughtUp(top);
  qtsupport::Pump();
  ASSERT_TRUE(frame->IsZoomed());
  const CRect normal = brv::Record(fh)->restoreRect;
  const QRect screen = top->screen()->geometry();
  ASSERT_FALSE(normal.IsRectEmpty());
  ASSERT_LT(normal.Width(), screen.width());

  Unmaximise(top);
  ASSERT_TRUE(qtsupport::WaitFor([&] { return !Property(top, "_NET_WM_STATE").contains("MAXIMIZED_VERT"); }));
  // The framework heard of it, and the window is where the framework has it.
  CRect placed;
  const bool settled = qtsupport::WaitFor([&] {
    brv::WindowManagerCaughtUp(top);
    qtsupport::Pump();
    frame->GetWindowRect(&placed);
    POINT client{0, 0};
    ::ClientToScreen(fh, &client);
    return !frame->IsZoomed() && !top->isMaximized() && placed == normal &&
           top->geometry().bottomRight().y() < screen.height() && top->geometry().x() <= client.x;
  });
  ScreenShot(dir / "restored.png");
  ASSERT_TRUE(settled) << "the frame at " << placed.left << "," << placed.top << " " << placed.Width() << "x"
                       << placed.Height() << ", its normal place " << normal.left << "," << normal.top << " "
                       << normal.Width() << "x" << normal.Height() << "; Qt's "
                       << top->geometry().x() << "," << top->geometry().y() << " " << top->geometry().width() << "x"
                       << top->geometry().height();
  // The manager's title bar above the client lies on the screen.
  EXPECT_GE(top->frameGeometry().top(), 0) << "frame " << top->frameGeometry().y() << ", client " << top->geometry().y();
  EXPECT_LT(top->geometry().width(), screen.width());
}

// Under a window manager a message box, owned or not, asks for only its
// close box (as a Windows message box has) and is wide enough for its
// caption beside the buttons the manager keeps: the picture editor's
// "Error" box showed "E...r".
TEST_F(X11Test, AMessageBoxHasOnlyItsCloseBoxAndShowsItsCaption) {
  bool managed = false;
  ASSERT_NO_FATAL_FAILURE(Managed(managed));
  if (!managed) GTEST_SKIP() << "needs a window manager";
  struct Case {
    HWND owner;
    const char* text;
    const char* caption;
  };
  const Case cases[] = {{nullptr, "Wrong picture size", "Error"},
                        {fh, "Done.", "Warning"},
                        {nullptr, "OK?", "A caption much longer than the text of its box"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QString actions, hints;
    int width = 0, needed = 0;
    qtsupport::Scripts().Add([&](QWidget* box) {
      // The manager's verdict, once it manages the box.
      qtsupport::WaitFor([&] { return Property(box, "_NET_WM_ALLOWED_ACTIONS").contains("CLOSE"); });
      actions = Property(box, "_NET_WM_ALLOWED_ACTIONS");
      hints = Property(box, "_MOTIF_WM_HINTS");
      QFont bold = box->font();
      bold.setBold(true);
      width = box->width();
      needed = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(c.caption));
      qobject_cast<QMessageBox*>(box)->buttons().front()->click();
    });
    int answer = 0;
    qtsupport::Run([&] { answer = ::MessageBox(c.owner, c.text, c.caption, MB_OK); });
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("MAXIMIZE")) << actions.toStdString();
    // The title bar's buttons asked for: no minimise (0x20), no maximise (0x40).
    const QStringList words = hints.section('=', 1).split(',');
    ASSERT_EQ(words.size(), 5) << hints.toStdString();
    EXPECT_EQ(words[2].trimmed().toUInt(nullptr, 16) & 0x60, 0u) << hints.toStdString();
    // Room for the caption in a manager's font up to half as wide again,
    // beside its icon and three buttons.
    EXPECT_GE(width, needed * 3 / 2 + 80) << "the caption takes " << needed;
  }
}

}  // namespace
