#pragma once
// Scripted answers to the Qt backend's modal windows, for tests and
// benchmarks: installed on the backend as its modal hook.
#include <deque>
#include <functional>

#include "qtbackend/qt_backend.h"

namespace qtsupport {

class DialogScripts : public brv::QtModalHook {
 public:
  // idleLimitMs above 0, the test mode: framework modal dialogs take scripts
  // too, a modal window without a script fails and ends as cancelled, and a
  // wait that sees nothing for that long fails. 0: only message boxes and
  // file dialogs take scripts; the others wait for a person.
  explicit DialogScripts(int idleLimitMs = 0) : idleLimitMs_(idleLimitMs) {}
  // A script for the next message box or file dialog (its QWidget), or in
  // the test mode for the next framework modal dialog (its window's
  // QWidget): it runs once, at a safe point after the window is shown, and
  // drives it with QTest.
  void Add(std::function<void(QWidget* dialog)> script) { scripts_.push_back(std::move(script)); }
  int Pending() const { return static_cast<int>(scripts_.size()); }
  // Forgets the scripts no dialog took.
  void Clear() { scripts_.clear(); }

  std::function<void(QWidget* dialog)> Answer(QWidget* dialog, HWND modal) override;
  int IdleLimitMs() const override { return idleLimitMs_; }

 private:
  int idleLimitMs_;
  std::deque<std::function<void(QWidget*)>> scripts_;
};

}  // namespace qtsupport
