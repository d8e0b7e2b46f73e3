#pragma once
// Small file questions: whether a file is there, and where the exchange OBJ
// file of the DAZ mode lies.

#include <cstddef>
#include <string>

namespace fnd {

// Size of an existing regular file, 0 when it is missing, unreadable, empty
// or not a plain file.
int IsFileExist(const char* path);

// Path of the exchange OBJ file for the application's program folder (ending
// in a backslash) and DAZ mode.
std::string daz3dfile(const std::string& programFolder, int dazMode);
// The same into a caller's buffer of bufferSize bytes (cut to fit).
void daz3dfile(const std::string& programFolder, int dazMode, char* buffer, std::size_t bufferSize);

}  // namespace fnd
