#pragma once
// What a benchmark built, as counters, so that a faster build can be
// checked to keep it and two benchmarks to build the same.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/head.h"

namespace benchfix {

// FNV-1a over bytes, continued from h.
inline uint64_t fnv1a(const void* data, size_t size, uint64_t h = 1469598103934665603ull) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// A 64-bit fingerprint as two counters (a double holds 32 bits exactly).
inline void countFingerprint(benchmark::State& state, const char* name, uint64_t h) {
    state.counters[std::string(name) + "_hi"] = double(h >> 32);
    state.counters[std::string(name) + "_lo"] = double(h & 0xFFFFFFFFu);
}

// The modelled head: its positions and its texture's texels.
inline void countModelled(benchmark::State& state, head3& h) {
    uint64_t positions = fnv1a(nullptr, 0);
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        positions = fnv1a(&h.vertices[v].position, sizeof h.vertices[v].position, positions);
    countFingerprint(state, "positions", positions);
    if (h.texture) countFingerprint(state, "texels", fnv1a(h.texture->rgb.data(), h.texture->rgb.size()));
}

}  // namespace benchfix
