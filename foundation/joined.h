#pragma once
// Text joined from its pieces in one buffer: what a chain of `"a" + s + "b"`
// builds, without the temporaries (whose front inserts GCC 12 at -O3 takes
// for overlapping copies).

#include <initializer_list>
#include <string>
#include <string_view>

namespace fnd {

inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}

}  // namespace fnd
