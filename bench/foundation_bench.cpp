// Growth of the growable array and the small matrix operations that the
// camera search and the fitting run in their inner loops.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/dynarray.h"
#include "foundation/random.h"
#include "foundation/use.h"

namespace {

void BM_DynarrayAddInt(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        dynarray<int> a;
        for (int i = 0; i < n; ++i) a.add(i);
        // Reading the last element keeps the adds from being optimized away; each pass starts from
        // an empty array, so all growth from zero is timed.
        benchmark::DoNotOptimize(a[n - 1]);
    }
    // Items are iterations times n, so the rate is reported as adds per second.
    state.SetItemsProcessed(state.iterations() * n);
}
// Range uses the library's default multiplier of 8, giving sizes 256, 2048, 16384 and 65536.
BENCHMARK(BM_DynarrayAddInt)->Range(1 << 8, 1 << 16);

// Elements that own storage: growth moves them instead of copying.
void BM_DynarrayAddString(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text(64, 'x');
    for (auto _ : state) {
        dynarray<std::string> a;
        for (int i = 0; i < n; ++i) a.add(text);
        benchmark::DoNotOptimize(a[n - 1].data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DynarrayAddString)->Range(1 << 8, 1 << 14);

void BM_Matrix44Inverse(benchmark::State& state) {
    matrix44<double> m(4, 1, 0, 2, 1, 3, 1, 0, 0, 1, 5, 1, 2, 0, 1, 6);
    for (auto _ : state) {
        // m is overwritten with its inverse, so passes alternate between the matrix and its
        // inverse rather than repeating a constant result.
        benchmark::DoNotOptimize(m = m.Inv());
    }
}
BENCHMARK(BM_Matrix44Inverse);

void BM_Htraf3MapPoints(benchmark::State& state) {
    htraf3<double> h(matrix33<double>(0, 1, 0, -1, 0, 0, 0, 0, 1), vector3<double>(1, 2, 3));
    vector3<double> p(0.5, 0.25, 2);
    for (auto _ : state) {
        // Feeding p back makes each mapping depend on the previous one, so it cannot be hoisted
        // out of the loop.
        p = (p * h).vec3();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_Htraf3MapPoints);

void BM_ScrambledHalton(benchmark::State& state) {
    unsigned i = 15001;
    for (auto _ : state) {
        double s = 0;
        for (unsigned d = 0; d < 5; ++d) s += fnd::ScrambledHalton(i, d);
        benchmark::DoNotOptimize(s);
        // Each pass uses a fresh index, starting at 15001, across dimensions 0 to 4.
        ++i;
    }
}
BENCHMARK(BM_ScrambledHalton);

}  // namespace
