// Memory of a photo load: the program started, a big photo loaded through
// the document (decoded, shown on the start page, confirmed), then rebuilt
// from its stored bytes as a project read does, and again turned by a
// quarter. Each load runs in a child process of its own; each phase's peak
// resident memory (VmHWM, reset at the phase's start) is reported with the
// resident memory it started from, in MB, and their difference in bytes a
// pixel of the photo.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/faceapp.h"
#include "app/mainframe.h"
#include "bench/bench_fixtures.h"
#include "bench/proc_status.h"
#include "document/facedoc.h"
#include "document/ids.h"
#include "fitting/kernel2d.h"
#include "tests/driver/test_driver.h"

namespace {

benchfix::Folders& folders() {
    static benchfix::Folders f("brvphotoload");
    return f;
}

// Each phase's resident memory at its start and its peak, in MB.
struct Phase {
    double rss = 0, peak = 0;
};

struct Figures {
    Phase load, rebuild, turnedRebuild;
    double atStartPage = 0;
    int loaded = 0;
};

// What `run` makes the peak rise to over the memory before it.
template <class Run>
Phase Measure(Run run) {
    Phase p;
    p.rss = benchfix::StatusMb("VmRSS");
    benchfix::ResetPeak();
    run();
    p.peak = benchfix::StatusMb("VmHWM");
    return p;
}

// The load in this process (the child's).
Figures LoadInProgram(const std::string& path) {
    Figures f;
    brv::HeadlessDriver driver;
    driver.Reset();
    std::unique_ptr<CFaceApp> app = benchfix::StartProgram(driver);
    driver.Run([&] { app->Frame()->KillTimer(kStartTimer); });
    driver.Pump();
    CFaceDoc& doc = *actdoc;
    CKernel2D& kernel = *doc.kernel2D;
    driver.OnNextModal([&](HWND page) {
        f.atStartPage = benchfix::StatusMb("VmHWM");
        driver.ClickControl(brv::HeadlessDriver::FindControl(page, IDOK));
    });
    f.load = Measure([&] { driver.Run([&] { f.loaded = doc.LoadPicFile(path.c_str()); }); });
    // As the project readers rebuild the working photo; then turned by a
    // quarter on the start page.
    auto rebuild = [&] {
        driver.Run([&] {
            if (kernel.LoadOrigBmp(&kernel.photo, 2, 0, 0) > 0) kernel.InitPicture();
        });
    };
    f.rebuild = Measure(rebuild);
    kernel.quarterTurns = 1;
    f.turnedRebuild = Measure(rebuild);
    return f;
}

// The load in a child process; false when it failed.
bool LoadInChild(const std::string& path, Figures& f) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        Figures mine = LoadInProgram(path);
        const ssize_t n = ::write(fds[1], &mine, sizeof mine);
        ::_exit(n == ssize_t(sizeof mine) ? 0 : 1);
    }
    ::close(fds[1]);
    ssize_t got = 0;
    while (got < ssize_t(sizeof f)) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&f) + got, sizeof f - size_t(got));
        if (n <= 0) break;
        got += n;
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got == ssize_t(sizeof f) && WIFEXITED(status) && WEXITSTATUS(status) == 0 && f.loaded == 1;
}

// The picture made once by ImageMagick; empty when it could not be made.
std::string Picture(const std::string& name, const std::string& options) {
    const std::string path = folders().root + "/" + name;
    if (std::ifstream(path).good()) return path;
    const std::string make = "convert " + options + " '" + path + "'";
    return std::system(make.c_str()) == 0 ? path : std::string();
}

void PhotoLoad(benchmark::State& state, const char* name, const char* options, int w, int h) {
    const std::string path = Picture(name, options);
    if (path.empty()) {
        state.SkipWithError("ImageMagick could not make the picture");
        return;
    }
    for (auto _ : state) {
        Figures f;
        if (!LoadInChild(path, f)) {
            state.SkipWithError("the photo was not loaded");
            return;
        }
        const double pixels = double(w) * h;
        auto report = [&](const char* name, const Phase& p) {
            state.counters[std::string(name) + "_rss_mb"] = p.rss;
            state.counters[std::string(name) + "_peak_mb"] = p.peak;
            state.counters[std::string(name) + "_bytes_a_pixel"] = (p.peak - p.rss) * 1024.0 * 1024.0 / pixels;
        };
        report("load", f.load);
        state.counters["load_peak_at_start_page_mb"] = f.atStartPage;
        report("rebuild", f.rebuild);
        report("turned_rebuild", f.turnedRebuild);
    }
}

void Png11000(benchmark::State& state) {
    PhotoLoad(state, "big.png", "-size 11000x11000 gradient:tan-navy -depth 8 -define png:color-type=2", 11000, 11000);
}
BENCHMARK(Png11000)->Unit(benchmark::kMillisecond)->Iterations(1);

void Jpeg11000(benchmark::State& state) {
    PhotoLoad(state, "big.jpg", "-size 11000x11000 gradient:tan-navy -quality 90", 11000, 11000);
}
BENCHMARK(Jpeg11000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A camera's 24 megapixels, with the noise of a photo.
void Jpeg24Mp(benchmark::State& state) {
    PhotoLoad(state, "camera.jpg", "-size 6000x4000 gradient:tan-navy -attenuate 0.4 +noise Gaussian -quality 90",
              6000, 4000);
}
BENCHMARK(Jpeg24Mp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
