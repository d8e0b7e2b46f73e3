// The document's open and save of a stage-2500 project with the full
// template head (17,491 vertices) over the headless backend with the real
// views (Release; LIBGL_ALWAYS_SOFTWARE=1): the whole open with the check
// of the file aside, the template, the octree, the views' refresh and the
// idle time after it (the age map), at 1024 and 4096 (goals 800 ms and
// 1.5 s; 0.5 s at 4096 to the project usable); the save (goals 100 ms and
// 600 ms).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <memory>

#include "app/faceapp.h"
#include "document/facedoc.h"
#include "document/ids.h"
#include "app/mainframe.h"
#include "document/picture_bytes.h"
#include "document/tempfolders.h"
#include "bench/bench_fixtures.h"
#include "bench/fingerprint.h"
#include "bench/rebuild_counts.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "tests/driver/test_driver.h"
#include "model/head.h"
#include "picture/clipboard_bmp_platform.h"
#include "seams/workflow.h"

namespace {

benchfix::Folders& folders() {
    static benchfix::Folders f("brvbench");
    return f;
}

std::unique_ptr<CFaceApp> start(brv::HeadlessDriver& driver) {
    return benchfix::StartProgram(driver, [](CFaceApp& app) { app.Frame()->KillTimer(kStartTimer); });
}

// A modelled project in the document: a 1200 x 900 photo, template 122
// and a texture of n.
void makeProject(CFaceDoc& d, int n) {
    d.templateId = 122;
    d.LoadTHEResource(122, true);
    CWinBmp photo;
    photo.Create(1200, 900, 32, false);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x) photo.SetPixel(x, y, CPixel32(x & 255, y & 255, (x ^ y) & 255, 0));
    std::string bmp = files::BmpBytes(photo);
    CKernel2D& k = *d.kernel2D;
    k.SetFileBytes(std::vector<uint8_t>(bmp.begin(), bmp.end()));
    k.right = 1200, k.bottom = 900, k.loadRight = 1200, k.loadBottom = 900;
    k.LoadOrigBmp(&k.photo, 2, 0, 0);
    k.InitPicture();
    d.textureSize = n;
    auto t = std::make_unique<TextureImage>();
    t->width = t->height = n;
    t->rgb.resize(std::size_t(n) * n * 3);
    for (std::size_t i = 0; i < t->rgb.size(); ++i) t->rgb[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    d.kernel3D->head->texture = std::move(t);
    d.stage = svc::kStageModelled;
}

void DocumentSave(benchmark::State& state) {
    const int n = int(state.range(0));
    brv::HeadlessDriver driver;
    driver.Reset();
    std::unique_ptr<CFaceApp> app = start(driver);
    CFaceDoc& d = *app->Document();
    driver.Run([&] { makeProject(d, n); });
    const std::string path = folders().root + "/p.fac";
    for (auto _ : state) {
        int ok = 0;
        driver.Run([&] { ok = d.SaveFACFile(path.c_str(), "b", false); });
        if (!ok) state.SkipWithError("the save failed");
    }
    benchfix::StopProgram(driver, app);
}
BENCHMARK(DocumentSave)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void DocumentOpen(benchmark::State& state) {
    const int n = int(state.range(0));
    brv::HeadlessDriver driver;
    driver.Reset();
    std::unique_ptr<CFaceApp> app = start(driver);
    CFaceDoc& d = *app->Document();
    // Two projects opened in turn, their heads a hair apart: no open finds
    // the lists or the octree of the head it reads kept from the one before.
    const std::string paths[2] = {folders().root + "/open.fac", folders().root + "/open2.fac"};
    driver.Run([&] {
        makeProject(d, n);
        d.SaveFACFile(paths[0].c_str(), "b", false);
        head3& h = *d.kernel3D->head;
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            h.vertices[v].position *= 1.0001;
        h.Changed();
        d.SaveFACFile(paths[1].c_str(), "b", false);
        d.FreeMemoryForNewFAC();
    });
    benchfix::Rebuilds rebuilds;
    int turn = 0;
    uint64_t ageMap = 0;
    int opens = 0;
    for (auto _ : state) {
        int ok = 0;
        const std::string& path = paths[turn];
        turn ^= 1;
        // To the project usable: the open, then the program's idle time
        // (the age map, the octree fill) until it asks for no more.
        driver.Run([&] {
            ok = d.LoadFACFile(path.c_str(), false);
            benchfix::IdleSpell(*app);
        });
        state.PauseTiming();
        if (!ok || d.stage != svc::kStageModelled) state.SkipWithError("the open failed");
        // The age map the idle time made after the second open, so that a
        // faster build can be checked to keep it.
        if (++opens == 2) {
            ageMap = benchfix::fnv1a(nullptr, 0);
            for (int y = 0; y < d.agePicture.GetHeight(); ++y)
                ageMap = benchfix::fnv1a(d.agePicture.GetLine(y), size_t(d.agePicture.GetWidth()) * 4, ageMap);
        }
        // Each open comes to a new project, not to the head it reads (which
        // would keep its octree).
        rebuilds.Untimed([&] { driver.Run([&] { d.FreeMemoryForNewFAC(); }); });
        state.ResumeTiming();
    }
    rebuilds.Report(state);
    benchfix::countFingerprint(state, "age_map", ageMap);
    benchfix::StopProgram(driver, app);
}
// An open at 4096 takes most of a second: several of them, so that one slow
// first touch of fresh pages is not the whole figure.
BENCHMARK(DocumentOpen)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The open of a project the real program saved (BRV_BENCH_PROJECT: its
// path; e.g. the portrait flow's at 4096), to the project usable: its own
// head, photo and age map, which a made-up project does not have. Run
// only when the path is given.
void DocumentOpenSaved(benchmark::State& state) {
    const char* path = std::getenv("BRV_BENCH_PROJECT");
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("BRV_BENCH_PROJECT names no file");
        return;
    }
    brv::HeadlessDriver driver;
    driver.Reset();
    std::unique_ptr<CFaceApp> app = start(driver);
    CFaceDoc& d = *app->Document();
    uint64_t ageMap = 0;
    for (auto _ : state) {
        int ok = 0;
        driver.Run([&] {
            ok = d.LoadFACFile(path, false);
            benchfix::IdleSpell(*app);
        });
        state.PauseTiming();
        if (!ok || d.stage != svc::kStageModelled) state.SkipWithError("the open failed");
        ageMap = benchfix::fnv1a(nullptr, 0);
        for (int y = 0; y < d.agePicture.GetHeight(); ++y)
            ageMap = benchfix::fnv1a(d.agePicture.GetLine(y), size_t(d.agePicture.GetWidth()) * 4, ageMap);
        driver.Run([&] { d.FreeMemoryForNewFAC(); });
        state.ResumeTiming();
    }
    benchfix::countFingerprint(state, "age_map", ageMap);
    benchfix::StopProgram(driver, app);
}
const bool savedOpenRegistered =
    std::getenv("BRV_BENCH_PROJECT") &&
    benchmark::RegisterBenchmark("DocumentOpenSaved", DocumentOpenSaved)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
