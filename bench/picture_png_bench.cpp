// PNG decoding: our decoder (inflate, row filters, RGBA output, and the
// bitmap the program makes of it) against libpng on the same 512 x 512
// files, read from memory into 8-bit RGBA.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/photo_pixels.h"
#include "picture/png.h"
#include "picture/winbmp.h"

namespace {

using Bytes = std::vector<uint8_t>;

using benchfix::PhotoPixels;

// Serves as libpng's write callback: png_set_write_fn hands it the Bytes as the io pointer, and
// each chunk of encoded output is appended in the order libpng writes it.
void ToVector(png_structp p, png_bytep data, png_size_t n)
{
	auto *out = static_cast<Bytes *>(png_get_io_ptr(p));
	out->insert(out->end(), data, data + n);
}

// libpng's encoder with its default filters and compression.
Bytes EncodePng(const Bytes &pixels, int w, int h, int channels)
{
	Bytes out;
	png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(p);
	// libpng reports errors by longjmp back to this point, and the error becomes an exception; it
	// must be armed before any libpng call that can fail.
	if (setjmp(png_jmpbuf(p)))
		throw std::runtime_error("libpng could not write the picture");
	png_set_write_fn(p, &out, ToVector, nullptr);
	png_set_IHDR(p, info, (png_uint_32)w, (png_uint_32)h, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
	             PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(p, info);
	for (int y = 0; y < h; ++y)
		png_write_row(p, const_cast<png_bytep>(pixels.data() + (size_t)y * w * channels));
	png_write_end(p, info);
	png_destroy_write_struct(&p, &info);
	return out;
}

// The read cursor over an in-memory PNG for FromVector; pos is the next byte to hand to libpng.
struct Reader
{
	const Bytes *data;
	size_t pos;
};

void FromVector(png_structp p, png_bytep out, png_size_t n)
{
	auto *r = static_cast<Reader *>(png_get_io_ptr(p));
	// png_error longjmps to LibpngDecode's setjmp, so a truncated file throws there instead of
	// copying past the end.
	if (r->pos + n > r->data->size())
		png_error(p, "read past the end");
	std::copy(r->data->begin() + (long)r->pos, r->data->begin() + (long)(r->pos + n), out);
	r->pos += n;
}

// libpng's decode to 8-bit RGBA rows.
void LibpngDecode(const Bytes &png, Bytes &rgba)
{
	png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(p);
	if (setjmp(png_jmpbuf(p)))
		throw std::runtime_error("libpng could not read the picture");
	Reader r{&png, 0};
	png_set_read_fn(p, &r, FromVector);
	png_read_info(p, info);
	// These transforms expand palettes and low bit depths, cut 16-bit samples to 8, turn gray into
	// RGB and add an opaque 0xFF alpha after RGB, so every input comes out at 4 bytes per pixel.
	png_set_expand(p);
	png_set_strip_16(p);
	png_set_gray_to_rgb(p);
	png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
	// Must follow the transforms so that libpng lays out the rows it writes with them applied.
	png_read_update_info(p, info);
	const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
	// For 512 x 512 this is 1,048,576 bytes, filled through one row pointer per line.
	rgba.resize((size_t)w * h * 4);
	std::vector<png_bytep> rows(h);
	for (png_uint_32 y = 0; y < h; ++y)
		rows[y] = rgba.data() + (size_t)y * w * 4;
	png_read_image(p, rows.data());
	png_read_end(p, nullptr);
	png_destroy_read_struct(&p, &info, nullptr);
}

// The files: 0 a photo-like RGB picture, 1 the same with alpha, 2 and 3
// ImageMagick's built-in photo and logo scaled to 512 x 512 (empty when
// ImageMagick is not there).
const Bytes &File(int which)
{
	// Built once, on the first call, by a static initializer; later calls reuse the encoded files.
	// The path carries the process id so that concurrent runs use different temporary files. When
	// convert fails an empty entry is still pushed, so indexes 0 to 3 keep their meaning.
	static std::vector<Bytes> files = [] {
		std::vector<Bytes> f;
		f.push_back(EncodePng(PhotoPixels(512, 512, 3), 512, 512, 3));
		f.push_back(EncodePng(PhotoPixels(512, 512, 4), 512, 512, 4));
		for (const char *source : {"rose:", "logo:"}) {
			std::string path = "/tmp/brivanta_png_bench_" + std::to_string(getpid()) + ".png";
			std::string cmd = std::string("/usr/bin/convert ") + source + " -resize '512x512!' '" + path + "' 2>/dev/null";
			Bytes b;
			if (std::system(cmd.c_str()) == 0) {
				std::ifstream in(path, std::ios::binary);
				b.assign(std::istreambuf_iterator<char>(in), {});
			}
			std::remove(path.c_str());
			f.push_back(b);
		}
		return f;
	}();
	// which must lie in 0..3, the range the benchmarks are registered with.
	return files[(size_t)which];
}

const char *Name(int which)
{
	static const char *names[] = {"photo RGB", "photo RGBA", "rose", "logo"};
	return names[which];
}

void BM_PngOurDecoder(benchmark::State &state)
{
	const Bytes &png = File((int)state.range(0));
	// Only files 2 and 3 can be empty.
	if (png.empty()) {
		state.SkipWithError("ImageMagick is not installed");
		return;
	}
	for (auto _ : state) {
		YsRawPngDecoder dec;
		// The decoder is made anew in every iteration, so its allocations are timed just as
		// LibpngDecode's fresh vector is.
		dec.Decode(png.data(), png.size());
		benchmark::DoNotOptimize(dec.rgba.data());
	}
	state.SetLabel(Name((int)state.range(0)));
	// Counts the RGBA output (512 * 512 * 4 bytes per iteration), not the PNG's size, so all three
	// benchmarks report on the same measure.
	state.SetBytesProcessed(state.iterations() * 512 * 512 * 4);
}

// What the program runs: the decode and the bitmap made of it.
void BM_PngOurBitmap(benchmark::State &state)
{
	const Bytes &png = File((int)state.range(0));
	if (png.empty()) {
		state.SkipWithError("ImageMagick is not installed");
		return;
	}
	for (auto _ : state) {
		CWinBmp bmp;
		MakeBmpFromPNGData(png.data(), png.size(), &bmp, 32);
		benchmark::DoNotOptimize(bmp.GetData());
	}
	state.SetLabel(Name((int)state.range(0)));
	state.SetBytesProcessed(state.iterations() * 512 * 512 * 4);
}

void BM_PngLibpng(benchmark::State &state)
{
	const Bytes &png = File((int)state.range(0));
	if (png.empty()) {
		state.SkipWithError("ImageMagick is not installed");
		return;
	}
	for (auto _ : state) {
		Bytes rgba;   // a new picture each time, as ours makes
		LibpngDecode(png, rgba);
		benchmark::DoNotOptimize(rgba.data());
	}
	state.SetLabel(Name((int)state.range(0)));
	state.SetBytesProcessed(state.iterations() * 512 * 512 * 4);
}

// DenseRange(0, 3) runs each benchmark once per file; state.range(0) selects the file and its
// label.
BENCHMARK(BM_PngOurDecoder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngOurBitmap)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
