// The work flow's steps over the headless backend with the real views
// (Release; LIBGL_ALWAYS_SOFTWARE=1). Goals: step 2 (template reload and
// camera search) and the model step at 1024 (fit, texture, upload, the
// model page) under 300 ms together and within 1.5 x of their fitting code alone
// (FittingAlone, on the same photo and marks); a quarter turn of a
// 4000 x 3000 photo on the start page under 80 ms; the point page's
// automatic completion under 5 ms; a 4000 x 3000 JPEG file from its name
// to the start page shown under 600 ms; a template load with the views
// under 40 ms; a mirror press with the views under 60 ms; the whole flow
// at 4096 within 400 MB. The program-to-fitting ratio is taken from one
// run that interleaves the three at random, medians of five:
//   flow_bench --benchmark_filter='^(CameraStep|ModelAt1024|FittingAlone)'
//     --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>

#include "bench/proc_status.h"
#include "app/faceapp.h"
#include "document/facedoc.h"
#include "document/ids.h"
#include "app/mainframe.h"
#include "document/tempfolders.h"
#include "bench/bench_fixtures.h"
#include "bench/fingerprint.h"
#include "bench/rebuild_counts.h"
#include "dialogs/dlgcrop.h"
#include "dialogs/dlgfeatures2.h"
#include "dialogs/dlglasersize.h"
#include "fitting/kernel2d.h"
#include "fitting/kernel3d.h"
#include "fitting/marks.h"
#include "fitting/texture.h"
#include "tests/driver/test_driver.h"
#include "model/featuretables.h"
#include "model/head.h"
#include "model/mirror.h"
#include "picture/clipboard_bmp_platform.h"
#include "seams/workflow.h"
#include "views/faceview.h"
#include "tests/fitting/template_pipeline.h"
#include "views/viewedit3d.h"

namespace {

benchfix::Folders& folders() {
    static benchfix::Folders f("brvflow");
    return f;
}

// The photo of the flow: 576 x 768, coded by place.
CWinBmp flowPhoto() {
    CWinBmp photo;
    photo.Create(576, 768, 32, false);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 576; ++x) photo.SetPixel(x, y, CPixel32(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0));
    return photo;
}

// Every named point of the head marked on the flow's photo as seen from
// the front, with its table weight.
void markFromTheFront(head3& head, head2& marks) {
    head.set_actual();
    head.SetMinMax(false);
    const double size = std::max(head.boxMax.y - head.boxMin.y, 1e-6);
    const double scale = 600.0 / size;
    CString code;
    double weight = 0;
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, &weight); ++row) {
        if (!GoodInfoCode(0, code)) continue;
        const Index<featurepoint3> f = head.getFeaturepoint(code, true);
        if (f == -1) continue;
        const vector3<double> p = head.featurepoints[f].point();
        const Index<featurepoint2> q = marks.photoPoints.add_ifnew(code);
        marks.photoPoints[q].position = vector2<double>(288 + scale * p.x, 384 - scale * p.y);
        marks.photoPoints[q].weight = weight;
    }
}

// The program started, template 101 over the flow's photo, marks for every
// named point of the head seen from the front.
struct Program {
    brv::HeadlessDriver driver;
    std::unique_ptr<CFaceApp> app;
    Program() {
        folders();
        driver.Reset();
        app = benchfix::StartProgram(driver);
        // No first tick: its photo dialog is not what is timed.
        driver.Run([&] { app->Frame()->KillTimer(kStartTimer); });
        driver.Pump();
        CFaceDoc& doc = *actdoc;
        doc.templateId = 101;
        driver.Run([&] { doc.LoadTHEResource(101, true); });
        doc.kernel2D->photo = flowPhoto();
        doc.kernel2D->InitPicture();
        doc.stage = svc::kStagePhoto;
    }
    ~Program() { benchfix::StopProgram(driver, app); }
    // Marked from the front, then the camera step and the model step at n.
    void modelled(int n) {
        doc().textureSize = n;
        markFromTheFront();
        // The point page's idle time while the marks are set.
        driver.Run([&] { benchfix::IdleSpell(*app); });
        app->proMode = 1;
        cameraStep();
        driver.Run([&] { frame().Model(); });
    }
    CFaceDoc& doc() { return *actdoc; }
    CMainFrame& frame() { return *app->Frame(); }
    void markFromTheFront() { ::markFromTheFront(*doc().kernel3D->head, *doc().kernel2D->head); }
    // The camera step, its pages closed after it.
    void cameraStep() {
        driver.Run([&] { frame().OnCameraMode(); });
        driver.Run([&] { frame().HideModelessDialogs(); });
    }
};

// A fixed hole fill for the benchmark's scope, so that the textures of
// ModelAt1024 and FittingAlone can be compared.
struct FixedFillSeed {
    FixedFillSeed() { SetTextureFillSeed(7u); }
    ~FixedFillSeed() { SetTextureFillSeed(std::nullopt); }
};

void CameraStep(benchmark::State& state) {
    Program p;
    p.markFromTheFront();
    p.app->proMode = 1;
    benchfix::Rebuilds rebuilds;
    for (auto _ : state) {
        p.doc().stage = svc::kStagePhoto;
        p.driver.Run([&] { p.frame().OnCameraMode(); });
        state.PauseTiming();
        if (p.doc().stage != svc::kStagePerspective) state.SkipWithError("no camera");
        rebuilds.Untimed([&] {
            p.driver.Run([&] { p.frame().HideModelessDialogs(); });
            p.driver.Pump();
        });
        state.ResumeTiming();
    }
    rebuilds.Report(state);
}
BENCHMARK(CameraStep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void ModelAt1024(benchmark::State& state) {
    const FixedFillSeed seed;
    Program p;
    p.markFromTheFront();
    p.app->proMode = 1;
    p.doc().textureSize = 1024;
    benchfix::Rebuilds rebuilds;
    long idleFills = 0;
    for (auto _ : state) {
        // Each model step fits the head a camera step has just read, as a
        // user's does: a step on the head the last one fitted would fit
        // less, and walk a tree the idle time refilled for that head. Before
        // the camera step the point page as the user leaves it: the
        // template read, and the idle time after it.
        state.PauseTiming();
        rebuilds.Untimed([&] {
            p.doc().stage = svc::kStagePhoto;
            p.driver.Run([&] { p.doc().LoadTHEResource(101, true); });
            p.driver.Run([&] { benchfix::IdleSpell(*p.app); });
            p.cameraStep();
        });
        if (p.doc().stage != svc::kStagePerspective) state.SkipWithError("no camera");
        state.ResumeTiming();
        // What the curve page's Next runs: the marks hidden, the step, the
        // model page; then the paints it left for the loop.
        p.driver.Run([&] { p.frame().NextFunction(svc::kStepModel); });
        p.driver.Pump();
        state.PauseTiming();
        if (p.doc().stage != svc::kStageModelled || !p.doc().kernel3D->head->texture || !p.frame().modelDialog ||
            !p.frame().modelDialog->m_hWnd)
            state.SkipWithError("no model page");
        // The program's idle time once the head is shown (the refill of the
        // octree left to it); not timed, its fills counted apart. The page
        // is closed for the next camera step.
        const long fills = buildTally().octreeFills;
        rebuilds.Untimed([&] {
            p.driver.Run([&] { p.app->OnIdle(0); });
            p.driver.Run([&] { p.frame().HideModelessDialogs(); });
            p.driver.Pump();
        });
        idleFills += buildTally().octreeFills - fills;
        state.ResumeTiming();
    }
    rebuilds.Report(state);
    state.counters["idle_fills"] = benchmark::Counter(double(idleFills), benchmark::Counter::kAvgIterations);
    benchfix::countModelled(state, *p.doc().kernel3D->head);
}
BENCHMARK(ModelAt1024)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The fitting code of the two steps above alone, on their photo and marks,
// along the window-free road (tests/fitting/template_pipeline.h), which a
// test shows to give the program's head and texture: the camera search
// and the automatic lines, then the fit and the texture at 1024 with the
// overlay's visibility rays. Not timed: the template read, the marks and
// the octree fill (the program's step takes the tree the point page's idle
// time filled for the template). The overlay's
// client is the program's, taken from a camera step first; the head and
// texture counters equal ModelAt1024's.
void FittingAlone(benchmark::State& state) {
    int client[2] = {0, 0};
    {
        Program p;
        p.markFromTheFront();
        p.app->proMode = 1;
        p.cameraStep();
        const ProjectionCore* camera = p.doc().GetViewEdit2D3D<CFaceView>()->Camera();
        client[0] = camera->clientWidth();
        client[1] = camera->clientHeight();
    }
    const FixedFillSeed seed;
    const CWinBmp photo = flowPhoto();
    using Clock = std::chrono::steady_clock;
    double searchMs = 0, fitMs = 0, textureMs = 0;
    for (auto _ : state) {
        pipeline::Run run;
        run.overlayClient[0] = client[0];
        run.overlayClient[1] = client[1];
        run.services->document.state().templateId = 101;
        run.services->document.state().textureSize = 1024;
        if (!run.loadTemplateAsTheDocument(101)) return state.SkipWithError("the template head cannot be read");
        run.setPhoto(photo);
        markFromTheFront(run.head(), *run.photo->head);
        const auto t0 = Clock::now();
        CameraFound found;
        if (!run.cameraSearch(&found)) return state.SkipWithError("no camera");
        CreateAutomaticLines(*run.photo->head, run.head(), 0, true);
        const auto t1 = Clock::now();
        run.connectOctreeVisibility();
        const auto t2 = Clock::now();
        HeadToPhotoTrafo();
        const auto t3 = Clock::now();
        MakeFullTexture();
        const auto t4 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t4 - t2)).count());
        searchMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        fitMs += std::chrono::duration<double, std::milli>(t3 - t2).count();
        textureMs += std::chrono::duration<double, std::milli>(t4 - t3).count();
        if (!run.head().texture) return state.SkipWithError("no texture");
        // Untimed; the last iteration's stays.
        benchfix::countModelled(state, run.head());
    }
    state.counters["search_ms"] = benchmark::Counter(searchMs, benchmark::Counter::kAvgIterations);
    state.counters["fit_ms"] = benchmark::Counter(fitMs, benchmark::Counter::kAvgIterations);
    state.counters["texture_ms"] = benchmark::Counter(textureMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(FittingAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

void QuarterTurnOf4000x3000(benchmark::State& state) {
    Program p;
    CWinBmp photo;
    photo.Create(4000, 3000, 32, false);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 4000; ++x) photo.SetPixel(x, y, CPixel32(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0));
    int r[7] = {};
    CDlgCrop page(&p.frame(), &photo, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], nullptr);
    p.driver.Run([&] { page.Create(IDD_CROP, &p.frame()); });
    p.driver.Run([&] { page.ShowWindow(SW_SHOW); });
    p.driver.Pump();
    HWND icon = brv::HeadlessDriver::FindControl(page.m_hWnd, 370);
    for (auto _ : state) p.driver.ClickControl(icon);
    state.counters["turns"] = r[4];
    p.driver.Run([&] { page.DestroyWindow(); });
}
BENCHMARK(QuarterTurnOf4000x3000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The photo dialog's answer: the file decoded, the start page built and
// painted (timed up to the moment it waits for input), then left by Cancel.
void JpegToStartPage(benchmark::State& state) {
    Program p;
    const std::string jpeg = folders().root + "/photo4000x3000.jpg";
    const std::string make = "convert -size 4000x3000 gradient:tan-navy -attenuate 0.4 +noise Gaussian "
                             "-quality 90 '" + jpeg + "'";
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("ImageMagick could not make the photo");
        return;
    }
    for (auto _ : state) {
        std::chrono::steady_clock::time_point shown{};
        p.driver.OnNextModal([&](HWND page) {
            shown = std::chrono::steady_clock::now();
            p.driver.ClickControl(brv::HeadlessDriver::FindControl(page, IDCANCEL));
        });
        const auto start = std::chrono::steady_clock::now();
        p.driver.Run([&] { p.doc().LoadPicFile(jpeg.c_str()); });
        if (shown == std::chrono::steady_clock::time_point{}) {
            state.SkipWithError("no start page");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}
BENCHMARK(JpegToStartPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void PointPageCompletion(benchmark::State& state) {
    Program p;
    p.markFromTheFront();
    head2& marks = *p.doc().kernel2D->head;
    // Only the three main points stay placed.
    std::vector<std::string> others;
    CString code;
    int kind = 0;
    for (int row = 0; GetFeaturePointInfo(row, &code, nullptr, nullptr, &kind); ++row)
        if (kind != 3) others.push_back(std::string(code.View()));
    p.driver.Run([&] { p.frame().FeatureToolPhoto(); });
    CDlgFeatures2* page = p.frame().pointDialog;
    if (!page) state.SkipWithError("no point page");
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& o : others)
            if (Index<featurepoint2> q = marks.photoPoints.get(o.c_str()); q != -1) marks.photoPoints.remove(q);
        state.ResumeTiming();
        if (page) page->PutPointsAutomatically();
    }
    state.counters["points"] = marks.photoPoints.count();
}
BENCHMARK(PointPageCompletion)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

namespace {

// A built-in template as the steps load it over another head (101 and 122
// in turn): read, mirror data, the 3D view's and the overlay view's rebuild
// and fit. The same template read again is the camera step's (the octree
// and the lists are kept).
void TemplateLoad(benchmark::State& state) {
    Program p;
    benchfix::Rebuilds rebuilds;
    unsigned id = 122;
    for (auto _ : state) {
        p.driver.Run([&] { p.doc().LoadTHEResource(id, true); });
        id = id == 122 ? 101 : 122;
    }
    rebuilds.Report(state);
}
BENCHMARK(TemplateLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The camera step's load: template 101 read again over itself, with the
// points marked, a fixed number of times (counts instructions under
// callgrind alike from run to run).
void TemplateLoadAgain(benchmark::State& state) {
    Program p;
    p.markFromTheFront();
    p.driver.Run([&] { p.doc().LoadTHEResource(101, true); });
    benchfix::Rebuilds rebuilds;
    for (auto _ : state) p.driver.Run([&] { p.doc().LoadTHEResource(101, true); });
    rebuilds.Report(state);
}
BENCHMARK(TemplateLoadAgain)->Unit(benchmark::kMillisecond)->Iterations(6);

// The model page's mirror press on the modelled head at 1024, with the
// views rebuilt and redrawn. A head mirrors once, so before each press the
// head is put back as the model step left it and the views made for it, as
// the page's undo does (untimed).
// The modelled head mirrored from the model page, again and again (the
// head and its texture put back between the runs); with firstPick the press
// is not timed, but the pick in the 3D view after it, which fills the
// head's octree the press left.
void mirrored(benchmark::State& state, bool firstPick) {
    Program p;
    p.modelled(1024);
    head3& h = *p.doc().kernel3D->head;
    auto* v3 = dynamic_cast<CViewEdit3D*>(p.doc().GetViewEdit3D());
    if (p.doc().stage != svc::kStageModelled || !h.texture || !v3) {
        state.SkipWithError("no model");
        return;
    }
    std::vector<vector3<double>> positions;
    for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
        positions.push_back(h.vertices[v].position);
    const std::vector<unsigned char> texels = h.texture->rgb;
    int moved = 0, hits = 0;
    benchfix::Rebuilds rebuilds;
    for (auto _ : state) {
        state.PauseTiming();
        size_t k = 0;
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            h.vertices[v].position = positions[k++];
        h.texture->rgb = texels;
        h.mirrored = false;
        h.Changed();
        rebuilds.Untimed([&] { p.driver.Run([&] { v3->InitializeModelForOpenGL(); }); });
        int done = 0;
        if (firstPick) {
            rebuilds.Untimed([&] { p.driver.Run([&] { done = OnMirror('R'); }); });
            SurfaceHit hit;
            views::HeadRenderCore& core = v3->core();
            const vector2<double> centre(core.core().clientWidth() / 2, core.core().clientHeight() / 2);
            state.ResumeTiming();
            hits = core.castRay(centre, &hit);
        } else {
            state.ResumeTiming();
            p.driver.Run([&] { done = OnMirror('R'); });
        }
        state.PauseTiming();
        if (!done || !h.mirrored) state.SkipWithError("the head was not mirrored");
        moved = 0;
        k = 0;
        for (Index<vertex> v = h.vertices.first(); v != -1; v = h.vertices.nextOf(v))
            moved += !(h.vertices[v].position == positions[k++]);
        state.ResumeTiming();
    }
    state.counters["moved_vertices"] = moved;
    if (firstPick) state.counters["hit"] = hits;
    rebuilds.Report(state);
}

void MirrorWithTheViews(benchmark::State& state) { mirrored(state, false); }
BENCHMARK(MirrorWithTheViews)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void TheFirstPickAfterAMirror(benchmark::State& state) { mirrored(state, true); }
BENCHMARK(TheFirstPickAfterAMirror)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole flow at 4096 in a process of its own (scripts/bench.sh runs it
// alone): the start, the photo and template, the camera step and the model
// step; the counter is the process's peak resident memory.
void FullFlowAt4096(benchmark::State& state) {
    for (auto _ : state) {
        Program p;
        p.modelled(4096);
        if (!p.doc().kernel3D->head->texture) state.SkipWithError("no model");
    }
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    state.counters["peak_rss_mb"] = double(use.ru_maxrss) / 1024.0;
}
BENCHMARK(FullFlowAt4096)->Unit(benchmark::kMillisecond)->Iterations(1);



// The whole flow at 4096 (and 1024) as a user goes through it, in a process of its own:
// the model step, the program's idle time after it (timed apart: the first
// input waits for it), two steps of the age slider on the model page (each
// timed up to the head shown again). Counters: peak resident memory at the
// model page and after the age steps; the idle time, its longest call (what
// the first input waits for) and each step.
void FullFlowWithAge(benchmark::State& state, int textureSize) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        Program p;
        p.doc().textureSize = textureSize;
        p.markFromTheFront();
        p.driver.Run([&] { benchfix::IdleSpell(*p.app); });
        p.app->proMode = 1;
        p.cameraStep();
        state.counters["peak_before_model_mb"] = benchfix::StatusMb("VmHWM");
        p.driver.Run([&] { p.frame().OnMedalMode(); });
        p.driver.Pump();
        CMainFrame& f = p.frame();
        if (!p.doc().kernel3D->head->texture || !f.modelDialog || !f.modelDialog->m_hWnd) {
            state.SkipWithError("no model page");
            break;
        }
        state.counters["peak_at_model_page_mb"] = benchfix::StatusMb("VmHWM");
        state.counters["rss_at_model_page_mb"] = benchfix::StatusMb("VmRSS");
        // The idle time as the framework runs it: calls while they ask for
        // more; input waits for the longest one at most.
        Clock::time_point t0 = Clock::now();
        double longest = 0;
        for (LONG count = 0; count < 100000; ++count) {
            const Clock::time_point c0 = Clock::now();
            BOOL more = FALSE;
            p.driver.Run([&] { more = p.app->OnIdle(count); });
            longest = std::max(longest, ms(Clock::now() - c0));
            if (!more) break;
        }
        state.counters["idle_ms"] = ms(Clock::now() - t0);
        state.counters["idle_longest_call_ms"] = longest;
        CDlgLaserSize& page = *f.modelDialog;
        HWND slider = brv::HeadlessDriver::FindControl(page.m_hWnd, 1087);
        for (int to : {4, 5}) {
            t0 = Clock::now();
            p.driver.Run([&] {
                static_cast<CSliderCtrl*>(CWnd::FromHandle(slider))->SetPos(to);
                page.SendMessage(WM_HSCROLL, MAKEWPARAM(4, 0), reinterpret_cast<LPARAM>(slider));
            });
            p.driver.Pump();
            state.counters[to == 4 ? "age_step1_ms" : "age_step2_ms"] = ms(Clock::now() - t0);
        }
        if (p.doc().ageSlider != 5) state.SkipWithError("the age slider did not move");
        state.counters["peak_rss_mb"] = benchfix::StatusMb("VmHWM");
    }
}
void FullFlowAt4096WithAge(benchmark::State& state) { FullFlowWithAge(state, 4096); }
BENCHMARK(FullFlowAt4096WithAge)->Unit(benchmark::kMillisecond)->Iterations(1);
// The same at 1024 (its memory says little after the other benchmarks of the process).
void FullFlowAt1024WithAge(benchmark::State& state) { FullFlowWithAge(state, 1024); }
BENCHMARK(FullFlowAt1024WithAge)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
