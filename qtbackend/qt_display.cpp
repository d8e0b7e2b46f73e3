// Whether Qt will find a window system before Qt is started: Qt ends the
// process with an abort when its platform cannot start, so the program
// tries what Qt would try (the platform's plugin, the X server) and says how
// to run it instead. The program runs on X11 only. And, once
// Qt runs on an X server, where the server has the keyboard focus now.
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qtbackend/qt_backend.h"

// The X library last: its macros clash with Qt's names.
#include <xcb/xcb.h>

namespace brv {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(by, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders Qt looks for platform plugins in.
std::vector<std::string> PluginFolders() {
  std::vector<std::string> out;
  for (const std::string& d : Split(Env("QT_QPA_PLATFORM_PLUGIN_PATH"), ':'))
    if (!d.empty()) out.push_back(d);
  for (const std::string& d : Split(Env("QT_PLUGIN_PATH"), ':'))
    if (!d.empty()) out.push_back(d + "/platforms");
  out.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
  return out;
}

bool HasPlugin(const std::string& name) {
  std::vector<std::string> files;
  if (name == "wayland")
    files = {"libqwayland-generic.so", "libqwayland.so"};
  else
    files = {"libq" + name + ".so"};
  for (const std::string& folder : PluginFolders())
    for (const std::string& f : files)
      if (IsFile(folder + "/" + f)) return true;
  return false;
}

// The check's connection stays open until Qt has its own: an X server whose
// last client leaves resets, and drops the connections made meanwhile (Qt
// then aborts).
xcb_connection_t*& HeldConnection() {
  static xcb_connection_t* held = nullptr;
  return held;
}

// A server that drops the connection while it resets makes the setup's write
// raise SIGPIPE, which would end the program without a word; the broken pipe
// is an error like any other here.
xcb_connection_t* ConnectWithoutSigpipe() {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  errno = 0;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const int error = errno;
  const timespec now{};
  while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return c;
}

bool XServerOpens() {
  if (Env("DISPLAY").empty()) return false;
  ReleaseDisplayCheck();
  // A server resetting after its last client resets or refuses a new
  // connection for a moment; a server that is not there or refuses us says so
  // at once. A bare end of the connection (errno unset) may be either.
  int ends = 0;
  for (int attempt = 0; attempt < 250; ++attempt) {
    xcb_connection_t* c = ConnectWithoutSigpipe();
    const int error = errno;
    if (!xcb_connection_has_error(c)) {
      HeldConnection() = c;
      return true;
    }
    xcb_disconnect(c);
    const bool resetting = error == ECONNRESET || error == EAGAIN || error == EPIPE || (error == 0 && ++ends <= 3);
    if (!resetting) return false;
    ::usleep(20000);
  }
  return false;
}

// A Wayland platform: the program's windows are X11 windows (their places,
// their stacking and the keyboard focus are the X server's), so a Wayland
// compositor is reached through its X server (Xwayland) instead.
bool IsWayland(const std::string& entry) {
  std::string name = entry.substr(0, entry.find(':'));
  return name.rfind("wayland", 0) == 0;
}

// One entry of a platform list: "name" or "name:arguments".
bool PlatformStarts(const std::string& entry) {
  std::string name = entry.substr(0, entry.find(':'));
  if (name.empty() || IsWayland(name) || !HasPlugin(name)) return false;
  if (name == "xcb") return XServerOpens();
  // The platforms that need no display server (offscreen, minimal, vnc...).
  return true;
}

}  // namespace

bool DisplayAvailable() {
  // The platforms asked for, less the Wayland ones; none left: the X server.
  std::string asked;
  for (const std::string& entry : Split(Env("QT_QPA_PLATFORM"), ';'))
    if (!entry.empty() && !IsWayland(entry)) asked += (asked.empty() ? "" : ";") + entry;
  if (asked.empty()) asked = "xcb";
  for (const std::string& entry : Split(asked, ';'))
    if (PlatformStarts(entry)) {
      // Qt takes what is set, not its own choice (Wayland in a Wayland session).
      ::setenv("QT_QPA_PLATFORM", asked.c_str(), 1);
      return true;
    }
  return false;
}

bool KeyboardFocusWithin(QWidget* top) {
  if (!top || !top->isWindow()) return false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return top->isActiveWindow();
  xcb_connection_t* c = x11->connection();
  const auto window = static_cast<xcb_window_t>(top->winId());
  // Asked on Qt's own connection: the server has handled every request Qt
  // sent before (an activation asked for last included) when it answers.
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (!focus) return false;
  xcb_window_t at = focus->focus;
  std::free(focus);
  // The focus may sit in a window inside it.
  for (int depth = 0; depth < 16 && at > 1; ++depth) {  // 0: none, 1: the pointer's root
    if (at == window) return true;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
    if (!tree) return false;
    const xcb_window_t parent = tree->parent, root = tree->root;
    std::free(tree);
    if (parent == root) return false;
    at = parent;
  }
  return false;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// A window's 32-bit list property (empty: none).
std::vector<uint32_t> Property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  std::vector<uint32_t> out;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (r && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

}  // namespace

void WindowManagerCaughtUp(QWidget* top) {
  if (!top || !top->isWindow()) return;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return;
  const xcb_window_t root = screen->root;
  if (Property32(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK")).empty()) return;
  // The manager answers a request for a window's frame extents (EWMH) in
  // turn with what it was sent before: the answer's arrival says it has
  // handled the rest. Asked for a window of its own that is never shown,
  // which the manager does not manage. A manager that offers no estimate
  // is waited for until it has the window withdrawn (ICCCM: no WM_STATE).
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const std::vector<uint32_t> supported = Property32(c, root, Atom(c, "_NET_SUPPORTED"));
  const bool asks = std::find(supported.begin(), supported.end(), request) != supported.end();
  static xcb_connection_t* madeOn = nullptr;
  static xcb_window_t probe = 0;
  if (asks && madeOn != c) {
    probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    madeOn = c;
  }
  if (asks) {
    xcb_delete_property(c, probe, extents);
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = probe;
    e.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
  }
  const auto window = static_cast<xcb_window_t>(top->winId());
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  // Polled: the answer is a property change, which Qt's own connection
  // reads; a second at most, as a manager may be gone or slow.
  for (int waited = 0; waited < 1000; waited += 2) {
    const bool done = asks ? !Property32(c, probe, extents).empty() : Property32(c, window, wmState).empty();
    if (done) return;
    usleep(2000);
  }
}

void ReleaseDisplayCheck() {
  if (HeldConnection()) xcb_disconnect(HeldConnection());
  HeldConnection() = nullptr;
}

int CheckDisplay() {
  if (DisplayAvailable()) return 0;
  std::fprintf(stderr, "No display: run under xvfb-run or set DISPLAY.\n");
  return 2;
}

}  // namespace brv
