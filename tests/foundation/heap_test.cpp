#include "foundation/heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Blocks of the sizes a step allocates (small ones, and large ones the
// library would otherwise map afresh each time), every page written.
long FaultsOfAllocating(size_t total) {
    const size_t sizes[] = {size_t(3) << 20, 200 << 10, 64 << 10, size_t(6) << 20, 1 << 20};
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<void*> blocks;
    const long before = MinorFaults();
    size_t done = 0;
    for (int n = 0; done < total; ++n) {
        const size_t size = sizes[n % 5];
        auto* b = static_cast<volatile unsigned char*>(std::malloc(size));
        for (size_t at = 0; at < size; at += size_t(page)) b[at] = 2;
        blocks.push_back(const_cast<unsigned char*>(b));
        done += size;
    }
    const long faults = MinorFaults() - before;
    for (void* b : blocks) std::free(b);
    return faults;
}

TEST(WarmHeap, LaterAllocationsFindTheirPagesOnceOnly) {
    fnd::ResetHeapWarmth();
    if (!fnd::WarmHeap(size_t(48) << 20)) GTEST_SKIP() << "the allocator is not the C library's";
    EXPECT_FALSE(fnd::WarmHeap(size_t(48) << 20)) << "warmed twice";
    // 40 MB in 10,240 pages: a heap that was given back or never written
    // faults in nearly every one.
    EXPECT_LT(FaultsOfAllocating(size_t(40) << 20), 300);
    fnd::ResetHeapWarmth();
}

}  // namespace
