#include <bit>
#include <cstdint>
#include <cstring>

#include "picture/png.h"
#include "picture/winbmp.h"

namespace {

// The pixels are written 32 bits wide, whatever depth was asked for.
const uint16_t pngBitmapDepth = 32;

// Decodes straight into the bitmap's rows: a photo is held once, not as
// RGBA bytes and then again as the bitmap. A row's red, green, blue and
// alpha bytes become the bitmap's pixels (blue, green, red, alpha 0) in
// place once the row has all its pixels, and its added columns repeat its
// last pixel.
class BitmapPngDecoder : public YsRawPngDecoder
{
public:
	explicit BitmapPngDecoder(CWinBmp *target) : bmp(target) {}
	~BitmapPngDecoder() override
	{
		if (locked)
			bmp->Unlock();
	}

	// Rows not yet turned (all of an interlaced picture, and those a broken
	// stream never reached, which are 0 and stay 0).
	void Finish()
	{
		if (!made) {
			// refused before the output was made: no pixels
			bmp->Create(0, 0, pngBitmapDepth, true);
			return;
		}
		for (size_t y = turned; y < (size_t)hei; ++y)
			TurnRow(y);
		turned = (size_t)hei;
	}

protected:
	void MakeOutput() override
	{
		// every pixel is set or 0, so a fresh (zeroed) bitmap serves
		bmp->Create(PaddedWidth(), hei, pngBitmapDepth, true);
		bmp->Lock(false, true);
		locked = true;
		made = true;
	}
	unsigned char *OutputRow(size_t y) override { return bmp->GetLine((int)y); }
	void RowDone(size_t y) override
	{
		// the rows of a picture without interlace come in order
		if (y == turned) {
			TurnRow(y);
			++turned;
		}
	}

private:
	int PaddedWidth() const { return (wid + 3) & ~3; }

	void TurnRow(size_t y)
	{
		const int paddedWid = PaddedWidth();
		if (wid == 0)
			return;
		uint8_t *const line = bmp->GetLine((int)y);
		CPixel32 *out = reinterpret_cast<CPixel32 *>(line);
		if constexpr (std::endian::native == std::endian::little) {
			// red, green, blue, alpha in, blue, green, red, 0 out: 0x00RRGGBB
			for (int x = 0; x < wid; ++x) {
				uint32_t v;
				memcpy(&v, line + 4 * x, 4);
				v = __builtin_bswap32(v) >> 8;
				memcpy(line + 4 * x, &v, 4);
			}
		}
		else {
			for (int x = 0; x < wid; ++x) {
				const uint8_t *p = line + 4 * x;
				out[x] = CPixel32(p[0], p[1], p[2], 0);
			}
		}
		for (int x = wid; x < paddedWid; ++x)
			out[x] = out[wid - 1];
	}

	CWinBmp *bmp;
	bool made = false, locked = false;
	size_t turned = 0;
};

} // namespace

void MakeBmpFromPNG(const char fn[], CWinBmp *bmp, int bitsPerPixel)
{
	bmp->Create(1, 1, pngBitmapDepth, true);
	BitmapPngDecoder png(bmp);
	if (png.Decode(fn) == 1)
		png.Finish();
}

void MakeBmpFromPNGData(const unsigned char *data, size_t size, CWinBmp *bmp, int bitsPerPixel)
{
	bmp->Create(1, 1, pngBitmapDepth, true);
	BitmapPngDecoder png(bmp);
	if (png.Decode(data, size) == 1)
		png.Finish();
}
