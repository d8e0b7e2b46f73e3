// A library opened with dlopen whose thread-local block is allocated by the
// dynamic loader on first use, reached through __tls_get_addr (as LLVM's,
// which Mesa opens).
#include <cstddef>

namespace {
// 24 bytes, as the block that first showed the fault.
struct Slots {
    void* held = nullptr;
    void* spare[2] = {nullptr, nullptr};
};
thread_local Slots slots;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* ModuleBlock() { return &slots; }

__attribute__((visibility("default"))) void ModuleHold(void* p) { slots.held = p; }

__attribute__((visibility("default"))) std::size_t ModuleBlockSize() { return sizeof(Slots); }
}
