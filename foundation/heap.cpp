#include "foundation/heap.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace fnd {
namespace {

bool warmed = false;

}  // namespace

bool WarmHeap(size_t bytes) {
    if (warmed || bytes == 0) return false;
    warmed = true;
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    // Blocks up to 32 MB come from the heap and up to 64 MB of freed heap
    // stays: where the library's own adjustment ends once the program has
    // freed such blocks (a lower bound leaves more of the step's blocks
    // mapped afresh each time it runs).
    constexpr size_t kBlock = size_t(4) << 20, kLargestFromHeap = size_t(32) << 20;
    // Well below what is kept, so that the step's own frees do not give the
    // warmed heap back.
    constexpr size_t kMostWarmed = size_t(48) << 20;
    bytes = std::min(bytes, kMostWarmed);
    if (mallopt(M_MMAP_THRESHOLD, int(kLargestFromHeap)) != 1) return false;
    mallopt(M_TRIM_THRESHOLD, int(2 * kLargestFromHeap));
    const long page = sysconf(_SC_PAGESIZE);
    const size_t step = page > 0 ? size_t(page) : 4096;
    std::vector<void*> blocks;
    for (size_t done = 0; done < bytes; done += kBlock) {
        void* b = std::malloc(kBlock);
        if (!b) break;
        blocks.push_back(b);
        // A page that is written is the process's own (one only read, or
        // only written with zeros, may be left shared with the zero page).
        auto* bytesOf = static_cast<volatile unsigned char*>(b);
        for (size_t at = 0; at < kBlock; at += step) bytesOf[at] = 1;
    }
    for (void* b : blocks) std::free(b);
    return !blocks.empty();
#else
    return false;
#endif
}

void ResetHeapWarmth() { warmed = false; }

}  // namespace fnd
