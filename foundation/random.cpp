#include "foundation/random.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

namespace fnd {

void RandomSource::seed_(unsigned s) {
    // 34 words of state: a Park-Miller fill, then the lagged sum r[i-31] + r[i-3];
    // the first 310 sums are thrown away.
    int32_t r[34];
    r[0] = static_cast<int32_t>(s == 0 ? 1 : s);
    for (int i = 1; i < 31; ++i) {
        int64_t v = (16807LL * r[i - 1]) % 2147483647LL;
        if (v < 0) v += 2147483647LL;
        r[i] = static_cast<int32_t>(v);
    }
    for (int i = 31; i < 34; ++i) r[i] = r[i - 31];
    for (int i = 0; i < 34; ++i) r_[i] = r[i];
    pos_ = 0;  // r_[pos_] is the oldest word (i - 34)
    for (int i = 34; i < 344; ++i) next();
}

void RandomSource::skipMany(long m) {
    // The ring from its oldest word on, then each new word the sum of the
    // words 31 and 3 before it, a chunk at a time.
    constexpr long kChunk = 1024;
    uint32_t words[34 + kChunk];
    for (int k = 0; k < 34; ++k) words[k] = static_cast<uint32_t>(r_[(pos_ + k) % 34]);
    while (m > 0) {
        const long c = m < kChunk ? m : kChunk;
        for (long j = 0; j < c; ++j) words[34 + j] = words[j + 3] + words[j + 31];
        std::memmove(words, words + c, sizeof(uint32_t) * 34);
        m -= c;
    }
    for (int k = 0; k < 34; ++k) r_[k] = static_cast<int32_t>(words[k]);
    pos_ = 0;
}

RandomSource& processRandom() {
    static RandomSource source;
    return source;
}

void seedRandom(unsigned seed) { processRandom().seed(seed); }
int nextRandom() { return processRandom().next(); }

unsigned clockSeed() {
    static std::atomic<unsigned> counter{0};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    uint64_t t = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    uint64_t x = t ^ (static_cast<uint64_t>(getpid()) << 32) ^ (static_cast<uint64_t>(++counter) * 0x9E3779B97F4A7C15ULL);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<unsigned>(x);
}

void seedRandomFromClock() { seedRandom(clockSeed()); }
void resetRandom() { seedRandom(1); }

}  // namespace fnd
