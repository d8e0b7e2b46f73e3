/*
 * Keeps the process-wide backend choice and builds message box requests from MB_ flags.
 * CurrentBackend picks the installed backend, then the default one, then a windowless fallback
 * that is built on first use. The windowless backend answers every message box with its default
 * button, ignores beeps and the wait cursor, uses the standard clocks and writes log lines to
 * standard error. Both setters return the backend that was in effect, never null, so a caller can
 * hand it back later to restore the earlier state.
 */
#include "framework/backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/system.h"

namespace brv {

namespace {

// The default until another is set: no windows, nobody to answer a message
// box (it takes its default button), the system's clocks.
class WindowlessBackend : public Backend {
 public:
  int ShowMessageBox(const MessageBoxRequest& request) override {
    // An empty button list answers IDOK. Otherwise defaultButton is used as given, so it must
    // index into buttons, which MakeMessageBoxRequest ensures.
    return request.buttons.empty() ? IDOK : request.buttons[request.defaultButton];
  }
  void Beep(UINT) override {}
  void SetWaitCursor(bool) override {}
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
  uint64_t TickCount() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  std::time_t Now() override { return std::time(nullptr); }
  void Log(std::string_view line) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
};

// Null means "not set": CurrentBackend then falls through to the next choice.
Backend* g_backend = nullptr;
Backend* g_default = nullptr;

Backend& windowless() {
  // A function-local static, so the fallback is built on the first request for it and shared
  // afterwards.
  static WindowlessBackend backend;
  return backend;
}

}  // namespace

MessageBoxRequest MakeMessageBoxRequest(std::string_view text, std::string_view caption, UINT type) {
  MessageBoxRequest r;
  r.text = text;
  r.caption = caption;
  r.type = type;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: r.buttons = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: r.buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: r.buttons = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: r.buttons = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: r.buttons = {IDRETRY, IDCANCEL}; break;
    default: r.buttons = {IDOK}; break;
  }
  // The MB_DEFBUTTON bits start at bit 8. For MB_YESNO | MB_DEFBUTTON2 (0x100), wanted is 1, so
  // the default is IDNO. For MB_OK | MB_DEFBUTTON3, wanted is 2, which is past the single button,
  // so the first button is used.
  int wanted = static_cast<int>((type & MB_DEFMASK) >> 8);
  r.defaultButton = wanted < static_cast<int>(r.buttons.size()) ? wanted : 0;
  return r;
}

Backend& CurrentBackend() {
  if (g_backend) return *g_backend;
  return g_default ? *g_default : windowless();
}

Backend* SetBackend(Backend* backend) {
  // This is the backend actually in use, which may be the default, and not the raw installed
  // pointer.
  Backend* previous = &CurrentBackend();
  g_backend = backend;
  return previous;
}

Backend* SetDefaultBackend(Backend* backend) {
  // Returns the windowless instance rather than null, so passing the result back restores the same
  // object.
  Backend* previous = g_default ? g_default : &windowless();
  g_default = backend;
  return previous;
}

// A backend that does not run file dialogs cancels every one.
int Backend::RunFileDialog(FileDialogSession&) { return IDCANCEL; }

void Backend::Exit(int code) { std::exit(code); }

}  // namespace brv
