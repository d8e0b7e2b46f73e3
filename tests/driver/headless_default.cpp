// Linked into every test and benchmark program: the program's code runs
// there on the headless backend unless a test installs another.
#include "tests/driver/headless_backend.h"

namespace {

const bool installed = (brv::SetDefaultBackend(&brv::DefaultHeadlessBackend()), true);

}  // namespace
