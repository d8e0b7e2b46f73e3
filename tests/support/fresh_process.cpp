/*
 * Runs the program in a forked child and collects what the test's callbacks saw there. The child
 * installs a StepBackend, which calls the test's callbacks around sleeps, exits and each non-modal
 * wait for input, then runs RunBrivanta. Callbacks append "key=value" lines through Child::Put,
 * and the child writes the whole report into a pipe before it exits. The parent reads the pipe
 * until end of file or the deadline, reaps the child, and splits the report into Result::values.
 */
#include "tests/support/fresh_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/faceapp.h"
#include "tests/driver/headless_backend.h"
#include "framework/window_state.h"
#include "model/head.h"

namespace {

// A child forked while llvmpipe's rasteriser threads run inherits the locks
// they held at that moment and can wait on one for ever: programs that start
// the program in a fresh process render on the calling thread, as
// tests/test_env.sh has them do, also when started by hand. Set before main,
// so before any context is made; a setting of the caller's wins.
[[maybe_unused]] const bool kRasteriseOnTheCaller = ::setenv("LP_NUM_THREADS", "0", 0) == 0;

}  // namespace

namespace fresh {

// Line breaks become '|' so that a value stays on its own report line; for example "a\nb" is
// stored as "a|b".
void Child::Put(const std::string& key, const std::string& value) {
    std::string v = value;
    for (char& c : v)
        if (c == '\n' || c == '\r') c = '|';
    report += key + "=" + v + "\n";
}

// A missing key gives an empty string, the same as a key with an empty value; Has tells the two
// apart.
std::string Result::Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

namespace {

// Runs the test's steps whenever the program's own loop waits for input.
class StepBackend : public brv::HeadlessBackend {
public:
    // Both are held by reference, so the Options and the report must outlive the backend, as they
    // do inside child.
    StepBackend(const Options& o, std::string& report) : options_(o), report_(report) {}
    brv::HeadlessDriver* driver = nullptr;

    // Modal loops keep the headless behaviour, and each other wait runs exactly one step. Once
    // every step has run, the wait returns false.
    bool WaitForInput(HWND modal, uint64_t wake) override {
        if (modal) return HeadlessBackend::WaitForInput(modal, wake);
        if (next_ >= options_.steps.size()) return false;
        Child c{*driver, report_};
        options_.steps[next_++](c);
        endIfExited();
        return true;
    }
    void Sleep(DWORD milliseconds) override {
        if (options_.onSleep) {
            Child c{*driver, report_};
            options_.onSleep(c, milliseconds);
        }
        HeadlessBackend::Sleep(milliseconds);
    }
    // The test's hook sees the code first, because the base Exit does not return.
    [[noreturn]] void Exit(int code) override {
        if (options_.onExit) {
            Child c{*driver, report_};
            options_.onExit(c, code);
        }
        HeadlessBackend::Exit(code);
    }
    // A step whose driver swallowed the exit hands it on to the program.
    void endIfExited() {
        if (ExitCode()) throw brv::ProgramExit{*ExitCode()};
    }

private:
    const Options& options_;
    std::string& report_;
    size_t next_ = 0;
};

// The environment and model state are set before any backend exists, so the program only ever sees
// the child's own folders.
[[noreturn]] void child(const Options& o, int out) {
    setenv("XDG_CONFIG_HOME", o.configHome.c_str(), 1);
    setenv("TMPDIR", o.tmpDir.c_str(), 1);
    // The test's own heads stay where they are; the program starts empty.
    resetModelState();
    SetProgramFolder(o.programFolder);
    std::string report;
    StepBackend backend(o, report);
    // The backend that was current is put back once the program has run.
    brv::Backend* previous = brv::SetBackend(&backend);
    brv::HeadlessDriver driver(backend);
    backend.driver = &driver;
    driver.Reset();
    Child c{driver, report};
    if (o.before) o.before(c);
    std::vector<std::string> args{"brivanta"};
    args.insert(args.end(), o.args.begin(), o.args.end());
    std::vector<char*> argv;
    // The pointers point into args, which lives until after RunBrivanta returns; argv[0] is
    // "brivanta".
    for (std::string& a : args) argv.push_back(a.data());
    std::function<void()> started;
    if (o.afterStart) started = [&] { o.afterStart(c); };
    int code = RunBrivanta(int(argv.size()), argv.data(), backend, started);
    for (const std::string& f : driver.Failures()) c.Put("script failure", f);
    brv::SetBackend(previous);
    const char* p = report.data();
    size_t left = report.size();
    // The loop repeats writes that come back short and gives up on an error. _exit then ends the
    // child without running the parent's exit handlers.
    while (left > 0) {
        ssize_t n = ::write(out, p, left);
        if (n <= 0) break;
        p += n;
        left -= size_t(n);
    }
    ::close(out);
    ::_exit(code);
}

}  // namespace

Result Run(const Options& o) {
    Result result;
    // Output still buffered in the parent would otherwise be copied into the child and could be
    // written twice.
    std::fflush(nullptr);
    int fds[2];
    // If the pipe or the fork fails, the default Result is returned: exitCode -1, no signal and an
    // empty report.
    if (::pipe(fds) != 0) return result;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(o, fds[1]);
    }
    ::close(fds[1]);
    // With the parent's write end closed, read returns 0 once the child has closed its own end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSeconds);
    char buf[4096];
    for (;;) {
        // The time left is recomputed on each pass, and when it runs out the child is killed and
        // timedOut is set.
        int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                         .count());
        if (ms <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out loops back, so the deadline check ends the wait.
        if (ready <= 0) continue;
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.report.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // The wait is retried when interrupted, and it also reaps a child that was killed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exitCode is set only after a normal end; a child killed at the deadline reports SIGKILL in
    // signal instead.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Each line splits at its first '=', so "a=b=c" gives key "a" and value "b=c". A later line
    // with the same key wins, and lines without '=' are skipped.
    size_t at = 0;
    while (at < result.report.size()) {
        size_t nl = result.report.find('\n', at);
        std::string line = result.report.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        size_t eq = line.find('=');
        if (eq != std::string::npos) result.values[line.substr(0, eq)] = line.substr(eq + 1);
        at = nl == std::string::npos ? result.report.size() : nl + 1;
    }
    return result;
}

void PutPictureOnClipboard(int width, int height) {
    // The DIB has a 40-byte header written little-endian: its size, width, a positive height
    // (bottom-up rows), 1 plane and 32 bits per pixel, with the rest left zero. Rows of width*4
    // bytes need no padding.
    int row = width * 4;
    std::vector<uint8_t> dib(40 + size_t(row) * height, 0);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) dib[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, uint32_t(width), 4);
    put(8, uint32_t(height), 4);
    put(12, 1, 2);
    put(14, 32, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Row y is stored at height-1-y, and the bytes go in blue, green, red order. For
            // example, in a 2x2 picture pixel (1,0) starts at 40+8+4=52. x and y wrap past 255.
            size_t at = 40 + size_t(height - 1 - y) * row + size_t(x) * 4;
            dib[at] = 0x80;
            dib[at + 1] = uint8_t(y);
            dib[at + 2] = uint8_t(x);
        }
    brv::ClipboardContents contents;
    contents.dib = std::move(dib);
    // The picture goes to whichever backend is current, which in the child is the StepBackend.
    brv::CurrentBackend().WriteClipboard(contents);
}

}  // namespace fresh
