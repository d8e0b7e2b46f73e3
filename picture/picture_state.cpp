/*
 * Keeps the library's process-wide settings in one function-local static: the bitmap platform, the
 * trace level and the trace file. Tracing and error raising are built on these settings. A message
 * at or below the level is appended to the trace file. An error is traced at level 0 and then
 * thrown as a CTextException.
 */
#include "picture/picture_state.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/paths.h"
#include "picture/bmp_platform.h"
#include "picture/pictrace.h"
#include "picture/textexception.h"

PictureState& GetPictureState() {
  static PictureState state;
  return state;
}

// Assigning a default-constructed state sets every setting back at once.
void ResetPictureState() { GetPictureState() = PictureState(); }

IBmpPlatform* GetBmpPlatform() { return GetPictureState().platform; }
void SetBmpPlatform(IBmpPlatform* platform) { GetPictureState().platform = platform; }

void PLSetTraceLevel(int level) { GetPictureState().traceLevel = level; }
int PLGetTraceLevel() { return GetPictureState().traceLevel; }
void PLSetTraceFile(const char* path) { GetPictureState().traceFile = path ? path : ""; }
const std::string& PLGetTraceFile() { return GetPictureState().traceFile; }

namespace {

void traceLine(int level, const char* text) {
  const PictureState& st = GetPictureState();
  if (level > st.traceLevel || st.traceFile.empty()) return;
  // Opened and closed for every message so that a crash keeps what was traced.
  if (FILE* f = std::fopen(brv::PosixPath(st.traceFile).c_str(), "a")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

}  // namespace

std::string PLVFormat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // A null buffer of size 0 only measures the text; the copy is needed because a va_list can be
  // walked only once.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  // The size plus one leaves room for the terminating null that vsnprintf writes at out[n].
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

void PLVTrace(int level, const char* fmt, va_list args) {
  const PictureState& st = GetPictureState();
  // Checked before formatting, so a message that is filtered out is never formatted.
  if (level > st.traceLevel || st.traceFile.empty()) return;
  traceLine(level, PLVFormat(fmt, args).c_str());
}

void PLTrace(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PLVTrace(level, fmt, args);
  va_end(args);
}

void PLRaiseMessage(int code, const std::string& message) {
  std::string line = "Decoder error: " + message + "\n";
  // Traced at level 0, so the message is written whenever a trace file is set and the level is not
  // below 0.
  traceLine(0, line.c_str());
  throw CTextException(code, line.c_str());
}

void PLRaiseError(int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string message = PLVFormat(fmt, args);
  va_end(args);
  PLRaiseMessage(code, message);
}
