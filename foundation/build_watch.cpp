/*
 * A single global watcher pointer receives each event from noteBuilt, which does nothing while the
 * pointer is null.
 */
#include "foundation/build_watch.h"

namespace fnd {
namespace {

BuildWatcher watcher = nullptr;

}  // namespace

BuildWatcher watchBuilds(BuildWatcher w) {
    BuildWatcher previous = watcher;
    watcher = w;
    return previous;
}

void noteBuilt(Built what) {
    if (watcher) watcher(what);
}

}  // namespace fnd
