/*
 * Answers file questions through stat on a path converted by brv::PosixPath, and builds the
 * exchange OBJ path either directly inside the program folder or two folder levels up under a
 * resources folder. The buffer overload reuses the string overload and copies its result with
 * truncation.
 */
#include "foundation/files.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "foundation/paths.h"

namespace fnd {

int IsFileExist(const char* path) {
    if (!path) return 0;
    // Only the size is taken: a file without read permission still counts.
    struct stat st;
    // Directories and other entries that are not regular files give 0, as does a failing stat.
    if (stat(brv::PosixPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (st.st_size <= 0) return 0;
    // Sizes above INT_MAX are clamped so that a large file still reads as present.
    return st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
}

std::string daz3dfile(const std::string& programFolder, int dazMode) {
    std::string path = programFolder;
    if (dazMode == 0) return path + "kv3d.obj";
    // Each cut drops the last separator and everything after it. For "C:\app\bin\" the first cut
    // gives "C:\app\bin" and the second "C:\app", before the suffix is added. If a cut finds no
    // separator, the path is returned as cut so far, without the suffix.
    auto cut = [&path]() {
        std::size_t pos = path.find_last_of("\\/");
        if (pos == std::string::npos) return false;
        path.erase(pos);
        return true;
    };
    if (cut() && cut()) path += "\\resources\\Brivanta\\kv3d.obj";
    return path;
}

void daz3dfile(const std::string& programFolder, int dazMode, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return;
    std::string path = daz3dfile(programFolder, dazMode);
    // At most bufferSize - 1 bytes are copied, so the terminator always fits.
    std::size_t n = path.size() < bufferSize - 1 ? path.size() : bufferSize - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = 0;
}

}  // namespace fnd
