/*
 * Implements the headless Backend. Message boxes, modal dialogs and file dialogs take queued
 * answers or scripts in first-in-first-out order. Answers that cannot be used and unscripted
 * dialogs are recorded as script errors rather than failing. Time comes from a fake clock (start
 * time plus accumulated milliseconds) that only Sleep and the test advance. Message boxes, beeps,
 * cursor changes, sleeps and log lines are appended to an event list, and presents, URLs, busy
 * shows and the exit code are kept for the test to inspect. Reset returns all of this to its
 * initial state.
 */
#include "tests/driver/headless_backend.h"

#include <algorithm>
#include <cstdio>

#include "framework/filedialog.h"
#include "framework/system.h"
#include "framework/window_state.h"

namespace brv {

namespace {
// 7 March 2005 09:05 UTC: a fixed start, so runs repeat exactly.
constexpr std::time_t kFakeStart = 1110186300;
}  // namespace

// A function-local static is built on first call. It is therefore ready even when first reached
// from another file's static initializer.
HeadlessBackend& DefaultHeadlessBackend() {
  static HeadlessBackend backend;
  return backend;
}

HeadlessBackend::HeadlessBackend() { Reset(); }

// Besides clearing the scripts and records, this puts the clock back to kFakeStart with zero
// ticks. It also puts a default-constructed clipboard content back, so one test's clipboard does
// not reach the next.
void HeadlessBackend::Reset() {
  answers_.clear();
  scriptErrors_.clear();
  events_.clear();
  waitCursor_ = false;
  startTime_ = kFakeStart;
  startTicks_ = 0;
  elapsedMs_ = 0;
  modalScripts_.clear();
  modalScripted_.clear();
  fileDialogScripts_.clear();
  urls_.clear();
  urlsOpen_ = true;
  exitCode_.reset();
  cursor_ = nullptr;
  presents_ = presentsNow_ = 0;
  busyShows_.clear();
  metrics_ = ScreenMetrics();
  WriteClipboard(ClipboardContents());
}

// Replaces, rather than appends to, any answers still queued.
void HeadlessBackend::ScriptAnswers(std::vector<int> answers) {
  answers_.assign(answers.begin(), answers.end());
}

// Returns copies in recording order. Later events do not change the result.
std::vector<HeadlessBackend::Event> HeadlessBackend::EventsOf(Event::Kind kind) const {
  std::vector<Event> out;
  for (const Event& e : events_)
    if (e.kind == kind) out.push_back(e);
  return out;
}

// Restarts elapsed time at zero, so TickCount becomes tickCount and Now becomes wallClock until
// the clock moves again.
void HeadlessBackend::SetClock(std::time_t wallClock, uint64_t tickCount) {
  startTime_ = wallClock;
  startTicks_ = tickCount;
  elapsedMs_ = 0;
}

// Without answers, the result is the default button, or IDOK when the box has no buttons. An
// answer is consumed even when the box does not offer it; the box then keeps its default and the
// mismatch is noted. Example: buttons {IDYES, IDNO} with defaultButton 1 and queued answer
// IDCANCEL give IDNO and one script error.
int HeadlessBackend::ShowMessageBox(const MessageBoxRequest& request) {
  int result = request.buttons.empty() ? IDOK : request.buttons[request.defaultButton];
  if (!answers_.empty()) {
    int answer = answers_.front();
    answers_.pop_front();
    if (std::find(request.buttons.begin(), request.buttons.end(), answer) != request.buttons.end()) {
      result = answer;
    } else {
      scriptErrors_.push_back("answer " + std::to_string(answer) + " not offered by \"" + request.text + "\"");
    }
  }
  events_.push_back({Event::kMessageBox, request.caption, request.text, request.type, result});
  return result;
}

void HeadlessBackend::Beep(UINT type) { events_.push_back({Event::kBeep, {}, {}, type, 0}); }

void HeadlessBackend::SetWaitCursor(bool on) {
  waitCursor_ = on;
  events_.push_back({Event::kWaitCursor, {}, {}, 0, on ? 1 : 0});
}

// Nothing waits: the milliseconds go straight into elapsed time. Sleep(2500) raises TickCount by
// 2500 but Now by only 2, since Now drops the sub-second remainder.
void HeadlessBackend::Sleep(DWORD milliseconds) {
  elapsedMs_ += milliseconds;
  events_.push_back({Event::kSleep, {}, {}, 0, static_cast<int>(milliseconds)});
}

void HeadlessBackend::Log(std::string_view line) {
  events_.push_back({Event::kLog, {}, std::string(line), 0, 0});
  if (echo_) std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

// Only counts. Nothing is drawn or copied.
void HeadlessBackend::Present(HWND, const RECT&, bool now) {
  ++presents_;
  if (now) ++presentsNow_;
}

namespace {
// Builds a readable name for script errors from the dialog's template number and caption, falling
// back to plain "dialog" for an unknown handle.
std::string DialogName(HWND dialog) {
  WindowRecord* r = Record(dialog);
  if (!r) return "dialog";
  std::string name = "dialog " + std::to_string(r->dialogTemplate);
  if (!r->text.empty()) name += " \"" + r->text + "\"";
  return name;
}
}  // namespace

// A dialog's script runs at most once, the first time its modal loop waits. A later wait for the
// same handle means the script did not close it. Scripts are taken in queue order, so they must be
// queued in the order the dialogs open.
bool HeadlessBackend::WaitForInput(HWND modalWindow, uint64_t) {
  // Time stands still here: only the test moves the clock. Without a modal
  // dialog there is nothing to wait for.
  if (!modalWindow) return false;
  if (std::find(modalScripted_.begin(), modalScripted_.end(), modalWindow) != modalScripted_.end()) {
    AddScriptError(DialogName(modalWindow) + " was left open by its script");
    return false;
  }
  if (modalScripts_.empty()) {
    AddScriptError(DialogName(modalWindow) + " ran without a script");
    return false;
  }
  // The script is moved out and popped before it runs. A nested modal it opens will therefore take
  // the next script, not this one.
  auto script = std::move(modalScripts_.front());
  modalScripts_.pop_front();
  // The handle is marked before the script runs, so a wait that happens again during or after the
  // script is caught.
  modalScripted_.push_back(modalWindow);
  script(modalWindow);
  return true;
}

// Answering IDOK without having accepted a name counts as a script error and is turned into
// IDCANCEL. Callers never see OK with no file.
int HeadlessBackend::RunFileDialog(FileDialogSession& session) {
  if (fileDialogScripts_.empty()) {
    AddScriptError("file dialog \"" + session.Title() + "\" ran without a script");
    return IDCANCEL;
  }
  auto script = std::move(fileDialogScripts_.front());
  fileDialogScripts_.pop_front();
  int answer = script(session);
  if (answer == IDOK && !session.Accepted()) {
    AddScriptError("file dialog \"" + session.Title() + "\": no name was accepted");
    return IDCANCEL;
  }
  return answer;
}

// Every URL is recorded whether or not opening is allowed; only the return value changes.
bool HeadlessBackend::OpenUrl(std::string_view url) {
  urls_.emplace_back(url);
  return urlsOpen_;
}

// Records the code and marks the windowing state exited, then unwinds with ProgramExit for the
// driver's Guarded to catch.
void HeadlessBackend::Exit(int code) {
  exitCode_ = code;
  State().exited = true;
  throw ProgramExit{code};
}

}  // namespace brv
