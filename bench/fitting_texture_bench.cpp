// Fitting the template head to a photo (HeadToPhotoTrafo) and building its
// texture (MakeFullTexture at 512 to 4096). The photo's marks come from a
// known camera, moved a little; the camera search runs once in the set-up.
// Goals for one core: fitting under 150 ms, texture at 1024 under 400 ms
// and at 4096 under 4 s. BM_VisibilityRays times what the texture's
// projection asks of the program's overlay view: one ray through the
// octree for each vertex of the fitted head.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/fingerprint.h"
#include "tests/fitting/template_pipeline.h"

namespace {

auto displace = [](const vector2<double>& p) {
    return p + vector2<double>(2.0 * std::sin(p.y / 40.0), 1.5 * std::cos(p.x / 50.0));
};

std::unique_ptr<pipeline::Run> prepared() {
    auto run = std::make_unique<pipeline::Run>();
    if (!run->loadTemplate()) return nullptr;
    // Written and read back: a name of this process's own, so that runs side
    // by side do not read each other's half-written file.
    std::string scratch =
        (std::filesystem::temp_directory_path() / ("brv_texture_bench_" + std::to_string(::getpid()) + ".bmp")).string();
    run->setCodedPhoto(1200, 900, scratch);
    ProjectionCore known =
        pipeline::Run::cameraOver(run->photoWidth(), run->photoHeight(), {60, 20, 480}, {0, 0, 0}, {0, 1, 0}, 28.0);
    run->markThrough(pipeline::Run::toPhoto(known), displace);
    CameraFound found;
    if (!run->cameraSearch(&found)) return nullptr;
    return run;
}

void BM_HeadToPhotoTrafo(benchmark::State& state) {
    std::unique_ptr<pipeline::Run> run = prepared();
    if (!run) {
        state.SkipWithError("the template head cannot be read");
        return;
    }
    // Every pass starts from the template's positions.
    std::vector<vector3<double>> start;
    for (int v = run->head().vertices.first(); v != -1; v = run->head().vertices.nextOf(v))
        start.push_back(run->head().vertices[v].position);
    for (auto _ : state) {
        state.PauseTiming();
        size_t k = 0;
        for (int v = run->head().vertices.first(); v != -1; v = run->head().vertices.nextOf(v))
            run->head().vertices[v].position = start[k++];
        state.ResumeTiming();
        HeadToPhotoTrafo();
    }
    state.counters["line_error_px"] = run->lineError();
}
BENCHMARK(BM_HeadToPhotoTrafo)->Unit(benchmark::kMillisecond);

using benchfix::countFingerprint;
using benchfix::fnv1a;

// The first build for a photo, crop and size also decodes the photo and
// resizes its crop to n x n; the builds after it (the program's next
// modelling steps) take the kept picture. At 4096 one build is timed, so
// BM_MakeFullTexture/4096 pays that once-only work; BM_MakeFullTextureAgain
// times the builds after a first untimed one.
void makeFullTexture(benchmark::State& state, bool afterFirst) {
    std::unique_ptr<pipeline::Run> run = prepared();
    if (!run) {
        state.SkipWithError("the template head cannot be read");
        return;
    }
    HeadToPhotoTrafo();
    run->services->document.state().textureSize = int(state.range(0));
    if (afterFirst) MakeFullTexture(7u);
    for (auto _ : state) {
        MakeFullTexture(7u);
        benchmark::DoNotOptimize(run->head().texture.get());
    }
    // What was built, so that a faster build can be checked to keep it.
    if (!run->head().texture) return;
    const std::vector<unsigned char>& rgb = run->head().texture->rgb;
    countFingerprint(state, "texels", fnv1a(rgb.data(), rgb.size()));
    uint64_t uv = fnv1a(nullptr, 0);
    for (int t = run->head().triangles.first(); t != -1; t = run->head().triangles.nextOf(t))
        uv = fnv1a(run->head().triangles[t].texture, sizeof run->head().triangles[t].texture, uv);
    countFingerprint(state, "uv", uv);
}
void BM_MakeFullTexture(benchmark::State& state) { makeFullTexture(state, false); }
BENCHMARK(BM_MakeFullTexture)->Arg(64)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_MakeFullTextureAgain(benchmark::State& state) { makeFullTexture(state, true); }
BENCHMARK(BM_MakeFullTextureAgain)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// Kept out of line so that a profiler can collect this loop alone.
[[gnu::noinline]] int projectEveryVertex(svc::ViewEdit2D3D& view, head3& h, uint64_t* fingerprint) {
    int seen = 0;
    uint64_t f = fnv1a(nullptr, 0);
    // As the texture asks them.
    const octtree::RayBatch batch;
    for (int v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v)) {
        vector2<double> q(-1, -1);
        const int visible = view.Coord3Dto2DBMP(h.vertices[v].position, q);
        seen += visible != 0;
        f = fnv1a(&visible, sizeof visible, f);
        f = fnv1a(&q, sizeof q, f);
    }
    *fingerprint = f;
    return seen;
}

void BM_VisibilityRays(benchmark::State& state) {
    std::unique_ptr<pipeline::Run> run = prepared();
    if (!run) {
        state.SkipWithError("the template head cannot be read");
        return;
    }
    HeadToPhotoTrafo();
    run->connectOctreeVisibility();
    auto* view = dynamic_cast<svc::ViewEdit2D3D*>(run->services->document.views["ViewEdit2D3D"]);
    if (!view) {
        state.SkipWithError("no overlay view");
        return;
    }
    head3& h = run->head();
    int seen = 0;
    uint64_t f = 0;
    for (auto _ : state) seen = projectEveryVertex(*view, h, &f);
    // What was answered, so that a faster walk can be checked to keep it.
    state.counters["vertices"] = h.vertices.count();
    state.counters["seen"] = seen;
    countFingerprint(state, "answers", f);
}
BENCHMARK(BM_VisibilityRays)->Unit(benchmark::kMillisecond);

}  // namespace
