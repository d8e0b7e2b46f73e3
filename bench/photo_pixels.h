// A photo-like picture for the picture benchmarks: smooth shading, fine
// texture and a little noise (a fourth channel, if asked, is a soft ramp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchfix {

inline std::vector<uint8_t> PhotoPixels(int w, int h, int channels) {
    std::vector<uint8_t> p(size_t(w) * size_t(h) * size_t(channels));
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28) - 8;
            const int shade = (x * 3 + y * 2) / 5 + ((x / 16 + y / 16) % 3) * 20;
            for (int c = 0; c < channels; ++c) {
                const int v = c == 3 ? 255 - (x + y) / 8 : shade + c * 30 + noise + ((x * (c + 1) + y) % 7);
                p[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)] =
                    uint8_t(std::min(255, std::max(0, v)));
            }
        }
    return p;
}

}  // namespace benchfix
