/*
 * Hands the oldest queued script to a modal window, removing it so it runs once.
 */
#include "tests/qt/dialog_scripts.h"

namespace qtsupport {

std::function<void(QWidget*)> DialogScripts::Answer(QWidget*, HWND modal) {
  // A non-null modal handle with the limit at 0 or below, or an empty queue, gets an empty
  // function and leaves the queue as it is.
  if ((modal && idleLimitMs_ <= 0) || scripts_.empty()) return {};
  auto script = std::move(scripts_.front());
  scripts_.pop_front();
  return script;
}

}  // namespace qtsupport
