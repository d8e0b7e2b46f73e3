// Exits through the leak check with one heap block in a given place:
//   held-at-page   only the dlopen'ed module's thread-local block points at it,
//                  and that block starts 16 bytes past a page;
//   held-elsewhere the same, the block anywhere else;
//   lost           nothing points at it (a leak of 1337 bytes).
// Prints "placed" once the block is where the case wants it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Freed memory goes back to the allocator at once, so the dynamic loader's
// next allocation of that size takes the block freed last.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0"; }

namespace {

template <class F>
F Symbol(void* module, const char* name) {
    void* s = dlsym(module, name);
    if (!s) {
        std::fprintf(stderr, "no %s in the module\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(s);
}

__attribute__((noinline)) void Lose() {
    void* volatile p = std::malloc(1337);
    std::memset(p, 1, 1337);
    p = nullptr;
}

__attribute__((noinline)) void Hold(void* module) {
    auto hold = Symbol<void (*)(void*)>(module, "ModuleHold");
    void* volatile p = std::malloc(1337);
    std::memset(p, 1, 1337);
    hold(p);
    p = nullptr;
}

// Copies of the block's address left below the live stack (in the frames of
// the calls above) would hold it as well.
__attribute__((noinline)) void ScrubStack() {
    volatile char area[1 << 16];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

// Out before the leak check, which may end the program.
void Placed() {
    std::puts("placed");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "lost") == 0) {
        Lose();
        ScrubStack();
        Placed();
        return 0;
    }
    const bool atPage = std::strcmp(mode, "held-at-page") == 0;
    if (argc != 3 || (!atPage && std::strcmp(mode, "held-elsewhere") != 0)) {
        std::fprintf(stderr, "usage: %s MODULE held-at-page|held-elsewhere|lost\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto block = Symbol<void* (*)()>(module, "ModuleBlock");
    const size_t size = Symbol<size_t (*)()>(module, "ModuleBlockSize")();
    // Blocks of the module's size until one lies as the case wants; that one
    // is freed for the loader, the others after.
    std::vector<void*> taken;
    void* chosen = nullptr;
    for (int i = 0; i < 100000 && !chosen; ++i) {
        void* p = std::malloc(size);
        if ((reinterpret_cast<std::uintptr_t>(p) % 4096 == 16) == atPage) chosen = p;
        else taken.push_back(p);
    }
    const auto want = reinterpret_cast<std::uintptr_t>(chosen);
    std::free(chosen);
    const auto got = reinterpret_cast<std::uintptr_t>(block());
    for (void* p : taken) std::free(p);
    if (!want || got != want) {
        std::fprintf(stderr, "the block is at %#zx, not at %#zx\n", size_t(got), size_t(want));
        return 3;
    }
    Hold(module);
    ScrubStack();
    Placed();
    return 0;
}
