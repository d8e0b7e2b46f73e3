#pragma once
// What the framework needs of the desktop: message boxes, beeps, the wait
// cursor, waiting, the clock and the log, and the windowing part: top-level
// windows and the pixels of their surfaces, native controls, the cursor,
// the clipboard, file dialogs, web links, waiting for input and the end of
// the program. A windowing backend implements Backend and is installed
// with SetBackend.
//
// The framework keeps every window, control and menu as its own state and
// dispatches every message itself; a backend shows that state and hands
// input back as brv::RawInput (framework/window_state.h, brv::PostInput).
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/geometry.h"
#include "framework/wintypes.h"

struct HWND__;
typedef HWND__* HWND;
namespace brv::gdi {
struct IconTag;
}

namespace brv {

class FileDialogSession;

// Sizes of the screen and of the parts of windows, in pixels.
struct ScreenMetrics {
  int screenWidth = 1280;
  int screenHeight = 1024;
  int menuBar = 20;
  int caption = 19;
  int border = 1;        // WS_BORDER
  int dialogFrame = 3;   // WS_DLGFRAME, DS_MODALFRAME
  int sizingFrame = 4;   // WS_THICKFRAME
  int edge = 2;          // WS_EX_CLIENTEDGE
  int scrollBar = 17;
  int doubleClickWidth = 4;
  int doubleClickTime = 500;  // milliseconds
};

// What changed about a window (Backend::WindowChanged).
enum WindowChange : unsigned {
  kWindowGeometry = 1,
  kWindowVisibility = 2,
  kWindowText = 4,
  kWindowZOrder = 8,
  kWindowEnabled = 16,
  kWindowMenu = 32,
  kWindowStyle = 64,
  kWindowFocus = 128,
};

// The clipboard's formats as the backend keeps them: a packed DIB (header,
// colours, rows) and text. CF_BITMAP is made from the DIB and back by the
// framework.
struct ClipboardContents {
  std::optional<std::vector<uint8_t>> dib;
  std::optional<std::string> text;
};

// What a backend's Exit may throw instead of ending the process: the
// program ended with `code`; nothing of the program runs after it.
struct ProgramExit {
  int code;
};

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  UINT type = 0;             // the MB_ flags as given
  std::vector<int> buttons;  // the results of the buttons, left to right (IDOK, IDYES, ...)
  int defaultButton = 0;     // index into buttons
};

// The buttons a message box type shows, as their results, and the index of
// the default one (MB_DEFBUTTON2/3, else the first).
MessageBoxRequest MakeMessageBoxRequest(std::string_view text, std::string_view caption, UINT type);

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the box and returns the result of the pressed button.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual void Beep(UINT type) = 0;
  // Called with true when the first wait cursor starts, false when the last ends.
  virtual void SetWaitCursor(bool on) = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
  // Milliseconds of a steady clock.
  virtual uint64_t TickCount() = 0;
  // The wall clock.
  virtual std::time_t Now() = 0;
  virtual void Log(std::string_view line) = 0;

  // ---- windowing. The defaults suit a backend without windows.
  virtual ScreenMetrics Metrics() { return ScreenMetrics(); }
  // A top-level window came into being, changed (WindowChange bits) or went.
  virtual void WindowCreated(HWND topLevel) {}
  virtual void WindowChanged(HWND window, unsigned what) {}
  virtual void WindowDestroyed(HWND topLevel) {}
  // Pixels of the top-level window's surface changed inside rect (client
  // coordinates); with now they must be on the screen when this returns.
  virtual void Present(HWND topLevel, const RECT& rect, bool now) {}
  // A long operation runs on the program's thread and has just painted
  // topLevel (its progress window): that window's pixels, and the last ones
  // of every other window, reach the screen now. No input is delivered.
  virtual void ShowWhileBusy(HWND topLevel) {}
  // Whether interactive controls are native widgets of the backend. Then the
  // backend follows ControlCreated/Changed/Destroyed, and input the
  // framework's control objects leave to Default() goes back to it through
  // ControlDefault (true: the backend took it).
  virtual bool HostsNativeControls() const { return false; }
  virtual void ControlCreated(HWND control) {}
  virtual void ControlChanged(HWND control) {}
  virtual void ControlDestroyed(HWND control) {}
  virtual bool ControlDefault(HWND control, unsigned message, uintptr_t wParam, intptr_t lParam) { return false; }
  // The item of a native report list under a client point, from the
  // geometry the backend draws: true with the item (-1: none) and the
  // LVHT_ flags; false leaves the answer to the framework's own geometry.
  virtual bool ListHitTest(HWND list, POINT client, int* item, UINT* flags) { return false; }
  // The pointer's shape over the program's windows.
  virtual void SetCursor(brv::gdi::IconTag* cursor) {}
  // Waits until input arrives (brv::PostInput) or the tick count reaches
  // wakeTick (a timer falls due); modalWindow is the dialog of the modal
  // loop that waits (null: the application's loop). False when no input
  // will ever come: the loop then ends (a modal dialog with IDCANCEL).
  virtual bool WaitForInput(HWND modalWindow, uint64_t wakeTick) { return false; }
  // Turns window-system input that has already arrived into queued input
  // (brv::PostInput), without waiting. The application's loop calls it
  // between two idle calls, so idle work done in slices gives way to input.
  virtual void TakeArrivedInput() {}
  // Runs a file dialog (see framework/filedialog.h); IDOK or IDCANCEL.
  virtual int RunFileDialog(FileDialogSession& session);
  // Opens a web or mail link with the desktop's handler; false on failure.
  virtual bool OpenUrl(std::string_view url) { return false; }
  virtual ClipboardContents ReadClipboard() { return clipboard_; }
  virtual void WriteClipboard(const ClipboardContents& contents) { clipboard_ = contents; }
  // Ends the program with the exit code; never returns.
  [[noreturn]] virtual void Exit(int code);

 private:
  ClipboardContents clipboard_;
};

// The backend in use: the one installed, else the default one.
Backend& CurrentBackend();
// Installs backend (null: the default one); returns the previous one.
Backend* SetBackend(Backend* backend);
// Makes backend the default one (null: the one without windows, whose
// message boxes take their default button, whose clocks are the system's
// and whose log lines go to the standard error stream); returns the
// previous default. The program installs its windowing backend instead;
// tests make their headless one the default.
Backend* SetDefaultBackend(Backend* backend);

}  // namespace brv
