#pragma once
// Pictures as BMP file bytes, for saving through the safe writer.

#include <functional>
#include <string>

class CBaseBmp;
class CPixel32;

namespace files {

// The BMP encoder's file; throws what the encoder throws.
std::string BmpBytes(const CBaseBmp& bmp);
// The same file of a w x h 32-bit picture given row by row (see
// CBmpEncoder::EncodeRows), for a picture that is never made whole.
std::string BmpBytesOfRows(int w, int h, const std::function<const CPixel32*(int)>& row);

}  // namespace files
