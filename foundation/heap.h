#pragma once
// The process's heap, made ready for a step the user is about to wait for.

#include <cstddef>

namespace fnd {

// Makes blocks up to 32 MB come from the heap and keeps up to 64 MB of
// freed heap in the process (where the C library's own adjustment ends),
// then writes every page of `bytes` of heap (at most 48 MB) once and gives
// it back: the next allocations of up to that much find their pages in
// place instead of faulting each one in. Once per process; false (and
// nothing done) when it was done already or the allocator does not take the
// settings (another allocator than the C library's, as a sanitizer's).
bool WarmHeap(size_t bytes);
// The next WarmHeap works again (tests).
void ResetHeapWarmth();

}  // namespace fnd
