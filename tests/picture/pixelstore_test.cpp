// Pixel storage: heap blocks below a huge page, mapped blocks from one up;
// each kind zero when asked, writable to its last byte and given back whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/pixelstore.h"

namespace {

constexpr size_t kHuge = pixelstore::kLargeBlock;

struct SizeCase {
  size_t bytes;
  bool mapped;
};

const SizeCase kSizes[] = {
    {0, false},         {1, false},         {4095, false},          {kHuge - 1, false},
    {kHuge, true},      {kHuge + 1, true},  {2 * kHuge + 40, true}, {4 * kHuge + 4096 + 40, true},
};

bool allZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

TEST(PixelStore, BlocksAreZeroWritableAndGivenBack) {
  const size_t before = pixelstore::mappedBytes();
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.bytes);
    // Twice: a second block, in memory the first one may have had, is zero too.
    for (int round = 0; round < 2; ++round) {
      uint8_t* z = pixelstore::allocateZeroed(c.bytes);
      ASSERT_NE(z, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % 16, 0u);
      if (c.mapped) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % kHuge, 0u);
        EXPECT_GE(pixelstore::mappedBytes(), before + c.bytes);
      } else {
        EXPECT_EQ(pixelstore::mappedBytes(), before);
      }
      ASSERT_TRUE(allZero(z, c.bytes));
      std::memset(z, 0xA5, c.bytes);

      uint8_t* w = pixelstore::allocate(c.bytes);
      ASSERT_NE(w, nullptr);
      for (size_t i = 0; i < c.bytes; ++i) w[i] = uint8_t(i * 7 + 3);
      bool same = true;
      for (size_t i = 0; i < c.bytes; ++i) same = same && w[i] == uint8_t(i * 7 + 3);
      EXPECT_TRUE(same);
      // The other block was not written through this one.
      EXPECT_TRUE(std::all_of(z, z + c.bytes, [](uint8_t b) { return b == 0xA5; }));
      pixelstore::release(w);
      pixelstore::release(z);
      EXPECT_EQ(pixelstore::mappedBytes(), before);
    }
  }
  pixelstore::release(nullptr);
  EXPECT_EQ(pixelstore::mappedBytes(), before);
}

// Many blocks of both kinds alive at once, released out of order: each one
// keeps its own bytes and every mapping goes back.
TEST(PixelStore, InterleavedBlocksKeepTheirBytes) {
  const size_t before = pixelstore::mappedBytes();
  std::vector<std::pair<uint8_t*, size_t>> blocks;
  for (int i = 0; i < 12; ++i) {
    const size_t bytes = i % 3 == 0 ? kHuge + size_t(i) * 4096 : size_t(1000 + i * 999);
    uint8_t* b = i % 2 ? pixelstore::allocate(bytes) : pixelstore::allocateZeroed(bytes);
    ASSERT_NE(b, nullptr);
    std::memset(b, i + 1, bytes);
    blocks.push_back({b, bytes});
  }
  for (size_t k : {5u, 0u, 11u, 3u, 6u, 1u, 9u, 2u, 10u, 4u, 8u, 7u}) {
    auto [b, bytes] = blocks[k];
    EXPECT_TRUE(std::all_of(b, b + bytes, [k](uint8_t v) { return v == uint8_t(k + 1); })) << "block " << k;
    pixelstore::release(b);
  }
  EXPECT_EQ(pixelstore::mappedBytes(), before);
}

// Only the whole pages inside the range of a large block are given back
// (they read as zero); the bytes around them, and a block of the heap, keep
// theirs.
TEST(PixelStore, DiscardGivesBackOnlyWholePagesOfALargeBlock) {
  const size_t large = pixelstore::kLargeBlock + 3 * 4096;
  uint8_t* block = pixelstore::allocate(large);
  uint8_t* small = pixelstore::allocate(10000);
  ASSERT_TRUE(block && small);
  std::memset(block, 7, large);
  std::memset(small, 7, 10000);
  pixelstore::discard(block + 100, 3 * 4096);  // the whole pages 1 and 2
  pixelstore::discard(small, 10000);
  for (size_t i = 0; i < 3 * 4096 + 200; ++i)
    ASSERT_EQ(block[i], i >= 4096 && i < 3 * 4096 ? 0 : 7) << i;
  EXPECT_EQ(block[large - 1], 7);
  EXPECT_TRUE(std::all_of(small, small + 10000, [](uint8_t v) { return v == 7; }));
  pixelstore::release(small);
  pixelstore::release(block);
}

}  // namespace
