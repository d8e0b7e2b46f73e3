#include "document/picture_bytes.h"

#include <algorithm>
#include <vector>

#include "picture/basebmp.h"
#include "picture/picencoder.h"
#include "picture/picsink.h"
#include "picture/winbmp.h"

namespace files {

namespace {

// Collects the encoder's output in memory, in the string that is handed
// back (a large picture is not copied once more).
class StringSink : public CPicSink {
public:
    explicit StringSink(int size) {
        const std::size_t n = std::size_t(size > 0 ? size : 1);
        buffer_.resize(n);
        m_pStartData = reinterpret_cast<uint8_t*>(buffer_.data());
        m_MaxBytes = size;
        m_BytesWritten = 0;
        m_Name = "memory";
    }
    std::string take() {
        buffer_.resize(std::size_t(m_BytesWritten));
        m_pStartData = nullptr;
        m_MaxBytes = m_BytesWritten = 0;
        return std::move(buffer_);
    }

private:
    std::string buffer_;
};

}  // namespace

std::string BmpBytes(const CBaseBmp& bmp) {
    // Header, a full palette and padded rows: 24-bit ones for a deeper
    // picture, at most 8 bits a pixel for one with a palette.
    const uint16_t rowBits = bmp.GetBitsPerPixel() <= 8 ? 8 : 24;
    int64_t size = 54 + 1024 + int64_t(CWinBmp::LineBytes(bmp.GetWidth(), rowBits)) * bmp.GetHeight();
    StringSink sink(int(std::min<int64_t>(size, 0x7FFFFFFF)));
    CBmpEncoder encoder;
    encoder.EncodeBitmap(&bmp, &sink);
    return sink.take();
}

std::string BmpBytesOfRows(int w, int h, const std::function<const CPixel32*(int)>& row) {
    const int64_t size = 54 + int64_t(CWinBmp::LineBytes(std::max(w, 0), 24)) * std::max(h, 0);
    StringSink sink(int(std::min<int64_t>(size, 0x7FFFFFFF)));
    CBmpEncoder::EncodeRows(w, h, row, &sink);
    return sink.take();
}

}  // namespace files
