#include "picture/pixelstore.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <sys/mman.h>

namespace pixelstore {

namespace {

// The large blocks mapped: release() tells them from blocks of the heap.
// Few live at a time. Never destroyed: bitmaps of static storage are
// released at exit.
std::mutex& mappedMutex() {
  static auto* m = new std::mutex();
  return *m;
}

// Their lengths by address.
std::map<uintptr_t, size_t>& mappedBlocks() {
  static auto* blocks = new std::map<uintptr_t, size_t>();
  return *blocks;
}

size_t& mappedTotal() {
  static size_t total = 0;
  return total;
}

// A fresh zero mapping of `bytes` that begins on a huge-page bound, or null.
uint8_t* mapLarge(size_t bytes) {
  constexpr size_t kPage = 4096;
  const size_t length = (bytes + kPage - 1) & ~(kPage - 1);
  // Mapped with a huge page of slack, the parts before the bound and after
  // the block are given back.
  const size_t span = length + kLargeBlock;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t from = (base + kLargeBlock - 1) & ~uintptr_t(kLargeBlock - 1);
  if (from > base) munmap(raw, from - base);
  const uintptr_t end = base + span;
  if (end > from + length) munmap(reinterpret_cast<void*>(from + length), end - (from + length));
  {
    std::lock_guard<std::mutex> lock(mappedMutex());
    mappedBlocks()[from] = length;
    mappedTotal() += length;
  }
  return reinterpret_cast<uint8_t*>(from);
}

}  // namespace

uint8_t* allocateZeroed(size_t bytes) {
  if (bytes >= kLargeBlock) {
    if (uint8_t* block = mapLarge(bytes)) return block;
  }
  return static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
}

uint8_t* allocate(size_t bytes) {
  if (bytes >= kLargeBlock) {
    if (uint8_t* block = mapLarge(bytes)) return block;
  }
  return static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
}

void release(uint8_t* block) {
  if (!block) return;
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(mappedMutex());
    auto& blocks = mappedBlocks();
    auto it = blocks.find(reinterpret_cast<uintptr_t>(block));
    if (it != blocks.end()) {
      length = it->second;
      mappedTotal() -= length;
      blocks.erase(it);
    }
  }
  if (length)
    munmap(block, length);
  else
    std::free(block);
}

void adviseSmallPages(void* p, size_t bytes) {
#ifdef MADV_NOHUGEPAGE
  constexpr uintptr_t kHuge = kLargeBlock;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

void discard(uint8_t* p, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  const uintptr_t from = reinterpret_cast<uintptr_t>(p), to = from + bytes;
  {
    std::lock_guard<std::mutex> lock(mappedMutex());
    const auto& blocks = mappedBlocks();
    auto it = blocks.upper_bound(from);
    if (it == blocks.begin()) return;
    --it;
    if (to > it->first + it->second) return;
  }
  const uintptr_t first = (from + kPage - 1) & ~(kPage - 1), last = to & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

size_t mappedBytes() {
  std::lock_guard<std::mutex> lock(mappedMutex());
  return mappedTotal();
}

}  // namespace pixelstore
