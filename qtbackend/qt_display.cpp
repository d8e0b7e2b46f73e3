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
