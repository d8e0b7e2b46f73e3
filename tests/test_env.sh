#!/bin/sh
# Runs a test program with the sanitizer and GL settings every test needs
# (settings already in the environment win).
here="$(cd "$(dirname "$0")" && pwd)"
# The runtime's guess of a dynamic TLS block's bounds reads the allocator's
# chunk header as glibc's old TLS header whenever the block starts 16 bytes
# past a page (as LLVM's, which Mesa loads, sometimes does); the leak check
# then scans a made-up range and its tracer dies of SIGSEGV. Without the guess
# those blocks are still scanned: every allocation of the dynamic loader is a
# root of the leak check. Given first, so a caller's setting wins.
export ASAN_OPTIONS="intercept_tls_get_addr=0:${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan_suppressions.txt:print_suppressions=0}"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
# llvmpipe renders on the calling thread: LeakSanitizer cannot always stop its
# worker threads at exit.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
# Mesa's shader cache writes from a thread of its own that is still ending
# when LeakSanitizer stops the threads at exit; tests need no cache.
export MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-true}"
exec "$@"
