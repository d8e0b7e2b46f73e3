#pragma once
// The backend of the tests and benchmarks: no screen, message boxes, modal
// dialogs and file dialogs answer from scripts, a fake clock that only the
// test moves, and a record of what the program asked of the desktop. Every
// test and benchmark program starts with it as the default backend
// (headless_default.cpp).
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"

namespace brv {

class HeadlessBackend : public Backend {
 public:
  struct Event {
    enum Kind { kMessageBox, kBeep, kWaitCursor, kSleep, kLog } kind;
    std::string caption;  // message box caption
    std::string text;     // message box text or log line
    UINT type = 0;        // message box or beep type
    int value = 0;        // message box result, cursor on/off, sleep milliseconds
  };

  HeadlessBackend();

  // The answers for the next message boxes, in order: each a result that the
  // box offers (IDYES, ...). Without a script a box takes its default button.
  void ScriptAnswers(std::vector<int> answers);
  void AddAnswer(int answer) { answers_.push_back(answer); }
  int PendingAnswers() const { return static_cast<int>(answers_.size()); }
  // Scripted answers that the box did not offer (the box then took its default).
  const std::vector<std::string>& ScriptErrors() const { return scriptErrors_; }

  const std::vector<Event>& Events() const { return events_; }
  std::vector<Event> EventsOf(Event::Kind kind) const;
  bool WaitCursorShown() const { return waitCursor_; }

  // The fake clock: Sleep advances it at once; nothing really waits.
  void SetClock(std::time_t wallClock, uint64_t tickCount = 0);
  void AdvanceClock(uint64_t milliseconds) { elapsedMs_ += milliseconds; }
  // Whether log lines also go to the standard error stream.
  void EchoLog(bool on) { echo_ = on; }

  // Empties the script, the events and the errors and sets the clock back.
  void Reset();

  // ---- windowing scripts. A modal dialog's script runs (once) when its
  // modal loop first waits for input; it drives the dialog with the test
  // driver. A dialog still open after its script, or one without a script,
  // ends with IDCANCEL and is recorded in ScriptErrors.
  void ScriptModal(std::function<void(HWND dialog)> script) { modalScripts_.push_back(std::move(script)); }
  int PendingModalScripts() const { return static_cast<int>(modalScripts_.size()); }
  // File dialogs take their scripts in order (see framework/filedialog.h);
  // one without a script is cancelled and recorded in ScriptErrors.
  void ScriptFileDialog(std::function<int(FileDialogSession& session)> script) {
    fileDialogScripts_.push_back(std::move(script));
  }
  int PendingFileDialogScripts() const { return static_cast<int>(fileDialogScripts_.size()); }
  void AddScriptError(std::string error) { scriptErrors_.push_back(std::move(error)); }
  // The links opened, the exit code once the program ended, the cursor.
  const std::vector<std::string>& OpenedUrls() const { return urls_; }
  // Whether links open (false: as without a browser; they are still noted).
  void SetUrlsOpen(bool open) { urlsOpen_ = open; }
  std::optional<int> ExitCode() const { return exitCode_; }
  brv::gdi::IconTag* Cursor() const { return cursor_; }
  // How many times a surface was presented (now: with the now flag).
  int PresentCount() const { return presents_; }
  int PresentNowCount() const { return presentsNow_; }
  // The windows ShowWhileBusy brought to the screen, in order.
  const std::vector<HWND>& BusyShows() const { return busyShows_; }
  void SetMetrics(const ScreenMetrics& metrics) { metrics_ = metrics; }

  ScreenMetrics Metrics() override { return metrics_; }
  void Present(HWND topLevel, const RECT& rect, bool now) override;
  void ShowWhileBusy(HWND topLevel) override { busyShows_.push_back(topLevel); }
  void SetCursor(brv::gdi::IconTag* cursor) override { cursor_ = cursor; }
  bool WaitForInput(HWND modalWindow, uint64_t wakeTick) override;
  int RunFileDialog(FileDialogSession& session) override;
  bool OpenUrl(std::string_view url) override;
  [[noreturn]] void Exit(int code) override;

  int ShowMessageBox(const MessageBoxRequest& request) override;
  void Beep(UINT type) override;
  void SetWaitCursor(bool on) override;
  void Sleep(DWORD milliseconds) override;
  uint64_t TickCount() override { return startTicks_ + elapsedMs_; }
  std::time_t Now() override { return startTime_ + static_cast<std::time_t>(elapsedMs_ / 1000); }
  void Log(std::string_view line) override;

 private:
  std::deque<int> answers_;
  std::vector<std::string> scriptErrors_;
  std::vector<Event> events_;
  bool waitCursor_ = false;
  bool echo_ = false;
  std::time_t startTime_ = 0;
  uint64_t startTicks_ = 0;
  uint64_t elapsedMs_ = 0;

  std::deque<std::function<void(HWND)>> modalScripts_;
  std::vector<HWND> modalScripted_;  // dialogs whose script has run
  std::deque<std::function<int(FileDialogSession&)>> fileDialogScripts_;
  std::vector<std::string> urls_;
  bool urlsOpen_ = true;
  std::optional<int> exitCode_;
  brv::gdi::IconTag* cursor_ = nullptr;
  int presents_ = 0;
  int presentsNow_ = 0;
  std::vector<HWND> busyShows_;
  ScreenMetrics metrics_;
};

// The default backend of the tests (what CurrentBackend gives when none was
// set).
HeadlessBackend& DefaultHeadlessBackend();

}  // namespace brv
