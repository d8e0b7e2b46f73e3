#pragma once
// Storage for pixels. Zeroing a block that was just mapped zero is wasted:
// large blocks are mapped from the system on their own, come zero and lie on
// huge-page bounds. They do not ask for huge pages: where the system makes
// them at the fault, the first touch of a large block waits for it.
#include <cstddef>
#include <cstdint>

namespace pixelstore {

// The size of a huge page; blocks of at least this many bytes are mapped.
constexpr size_t kLargeBlock = size_t(2) << 20;

// A block of `bytes` zero bytes (null when there is no memory); free it with
// release().
uint8_t* allocateZeroed(size_t bytes);
// The same without zeroing, for blocks written whole before they are read
// (a large one comes zero all the same).
uint8_t* allocate(size_t bytes);
void release(uint8_t* block);

// No huge pages over the whole huge pages of [p, p + bytes) (where the
// system gives them unasked): for a block filled a column at a time, whose
// first column would otherwise bring in all of it.
void adviseSmallPages(void* p, size_t bytes);
// Gives the whole pages within [p, p + bytes) back to the system when they
// lie in one large block (they read as zero afterwards): a block read once
// can shrink while what is made of it grows. Nothing for a block of the heap.
void discard(uint8_t* p, size_t bytes);
// The bytes of the large blocks mapped now (tests).
size_t mappedBytes();

}  // namespace pixelstore
