#pragma once
// What the process itself holds, from /proc/self/status.

#include <cstdlib>
#include <fstream>
#include <string>

namespace benchfix {

// A field of /proc/self/status in MB (VmRSS, VmHWM).
inline double StatusMb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(want, 0) == 0) return std::atof(line.c_str() + want.size()) / 1024.0;
    return 0;
}

// The high-water mark starts again from the present (Linux 4.0 on).
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace benchfix
