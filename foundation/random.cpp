#include "foundation/random.h"

#include <cstdio>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void RandomSource::run(long m, int* out) {
    // The ring from its oldest word on, then each new word the sum of the
    // words 31 and 3 before it, a chunk at a time.
    constexpr long kChunk = 1024;
    // One word more: the three-at-a-time sums below store four. Their
    // unused fourth lane reads the word being made, set here the first time.
    uint32_t words[34 + kChunk + 1];
    for (int k = 0; k < 34; ++k) words[k] = static_cast<uint32_t>(r_[(pos_ + k) % 34]);
    words[34] = 0;
    while (m > 0) {
        const long c = m < kChunk ? m : kChunk;
        // Draws up to drawn are in out already.
        long j = 0, drawn = 0;
#if defined(__SSE2__)
        // The nearest word a sum takes lies three back: three sums at a time
        // (the fourth lane is stored over by the next step), and their draws
        // with them while the fourth draw's place still lies in the run.
        auto sums = [&words](long at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + at + 3));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + at + 31));
            const __m128i sum = _mm_add_epi32(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 34 + at), sum);
            return sum;
        };
        if (out) {
            for (; j + 4 <= c; j += 3) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_srli_epi32(sums(j), 1));
            drawn = j;
        }
        for (; j + 3 <= c; j += 3) sums(j);
#endif
        for (; j < c; ++j) words[34 + j] = words[j + 3] + words[j + 31];
        if (out) {
            for (long k = drawn; k < c; ++k) out[k] = static_cast<int>(words[34 + k] >> 1);
            out += c;
        }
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

double ScrambledHalton(unsigned i, unsigned dimension) {
    static const unsigned primes[15] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47};
    if (dimension >= 15) return -1;
    const unsigned p = primes[dimension];
    double r = 0, scale = 1.0 / p;
    for (unsigned k = 0; i > 0; ++k, i /= p, scale /= p) r += ((i % p + k) % p) * scale;
    return r;
}

const char* randstring() {
    // Its own source, seeded once per process: the shared source stays
    // reproducible for the code that seeds it.
    static RandomSource source(clockSeed());
    static char buffer[32];
    int r1 = source.next();
    int r2 = source.next();
    std::snprintf(buffer, sizeof buffer, "$%d%d", r2, r1);
    return buffer;
}

}  // namespace fnd
