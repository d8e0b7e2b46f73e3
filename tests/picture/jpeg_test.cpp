/*
 * Tests the JPEG decoder by making pictures with libjpeg's encoder and comparing the decoder's
 * pixels with libjpeg or ImageMagick decodes that use float DCT and plain upsampling. JpegSpec
 * describes each test picture, EncodeJpeg turns it into bytes, and ReferenceDecode gives the RGBA
 * pixels to compare against. ReferenceDecode turns libjpeg's fatal errors into a runtime_error
 * through setjmp and longjmp. Other tests cut, corrupt or patch the files and check the decoder's
 * size, its Damaged flag, its error codes and the text of its CTextException.
 */
#include "picture/jpegdecoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include "picture/picsource.h"
#include "picture/textexception.h"
#include "tests/picture/picture_magick.h"

namespace {

using magick::Bytes;
using magick::Picture;

// The picture EncodeJpeg makes; each test changes only the fields it needs from these defaults.
struct JpegSpec
{
	int width = 37, height = 23;
	int components = 3;   // 1 grey, 3 RGB, 4 CMYK
	int quality = 90;
	// Only used with 3 components: it sets the first component's sampling factors to 1, so the
	// chroma is not subsampled.
	bool fullChroma = false;
	bool progressive = false;
};

// libjpeg's own encoder.
Bytes EncodeJpeg(const JpegSpec &s)
{
	jpeg_compress_struct c;
	jpeg_error_mgr err;
	c.err = jpeg_std_error(&err);
	jpeg_create_compress(&c);
	unsigned char *mem = nullptr;
	unsigned long size = 0;
	jpeg_mem_dest(&c, &mem, &size);
	c.image_width = (JDIMENSION)s.width;
	c.image_height = (JDIMENSION)s.height;
	c.input_components = s.components;
	c.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
	// jpeg_set_defaults picks its settings from in_color_space, so it must come after it; the
	// quality, sampling and progression changes come after it so the defaults don't overwrite
	// them.
	jpeg_set_defaults(&c);
	jpeg_set_quality(&c, s.quality, TRUE);
	if (s.fullChroma && s.components == 3)
		c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
	if (s.progressive)
		jpeg_simple_progression(&c);
	jpeg_start_compress(&c, TRUE);
	// The pattern has 4 bytes per pixel. Channel k reads byte k % 3, so a CMYK picture's fourth
	// channel repeats red; for example, x = 2, k = 3 on row 0 reads index (0 * width + 2) * 4 + 0
	// = 8.
	Bytes pat = magick::Pattern(s.width, s.height, false);
	std::vector<uint8_t> row((size_t)s.width * s.components);
	while (c.next_scanline < c.image_height) {
		for (int x = 0; x < s.width; ++x)
			for (int k = 0; k < s.components; ++k)
				row[(size_t)x * s.components + k] = pat[((size_t)c.next_scanline * s.width + x) * 4 + (k % 3)];
		JSAMPROW r = row.data();
		jpeg_write_scanlines(&c, &r, 1);
	}
	jpeg_finish_compress(&c);
	jpeg_destroy_compress(&c);
	// jpeg_mem_dest allocated mem with malloc, so the bytes are copied out before it is freed.
	Bytes out(mem, mem + size);
	free(mem);
	return out;
}

// pub must stay the first member, because error_exit casts the jpeg_error_mgr pointer in c->err
// back to RefError.
struct RefError
{
	jpeg_error_mgr pub;
	jmp_buf jump;
};

// libjpeg's decode with the decoder's settings: float DCT, no fancy
// upsampling; grey spread to RGB.
Picture ReferenceDecode(const Bytes &data)
{
	jpeg_decompress_struct d;
	RefError err;
	d.err = jpeg_std_error(&err.pub);
	// libjpeg's default error_exit ends the process; this one jumps back to the setjmp below.
	// Warnings are dropped.
	err.pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<RefError *>(c->err)->jump, 1); };
	err.pub.emit_message = [](j_common_ptr, int) {};
	Picture pic;
	// setjmp returns nonzero only after error_exit's longjmp; the decompressor is destroyed before
	// throwing.
	if (setjmp(err.jump)) {
		jpeg_destroy_decompress(&d);
		throw std::runtime_error("reference decode failed");
	}
	jpeg_create_decompress(&d);
	jpeg_mem_src(&d, data.data(), (unsigned long)data.size());
	jpeg_read_header(&d, TRUE);
	// These must be set between jpeg_read_header and jpeg_start_decompress to take effect.
	d.do_fancy_upsampling = FALSE;
	d.dct_method = JDCT_FLOAT;
	// Grey stays one channel; every other colour space is converted to RGB.
	d.out_color_space = d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
	jpeg_start_decompress(&d);
	pic.width = (int)d.output_width;
	pic.height = (int)d.output_height;
	std::vector<uint8_t> row((size_t)pic.width * d.output_components);
	while (d.output_scanline < d.output_height) {
		JSAMPROW r = row.data();
		jpeg_read_scanlines(&d, &r, 1);
		for (int x = 0; x < pic.width; ++x) {
			for (int k = 0; k < 3; ++k)
				pic.rgba.push_back(row[(size_t)x * d.output_components + (d.output_components == 1 ? 0 : k)]);
			pic.rgba.push_back(255);
		}
	}
	jpeg_finish_decompress(&d);
	jpeg_destroy_decompress(&d);
	return pic;
}

TEST(JpegDecoder, LibjpegFilesMatchTheReferenceDecode)
{
	std::vector<std::pair<const char *, JpegSpec>> cases;
	cases.push_back({"colour 4:2:0", JpegSpec{}});
	JpegSpec full;
	full.fullChroma = true;
	cases.push_back({"colour 4:4:4", full});
	JpegSpec prog;
	prog.progressive = true;
	prog.width = 64;
	prog.height = 48;
	cases.push_back({"progressive", prog});
	JpegSpec grey;
	grey.components = 1;
	cases.push_back({"grey", grey});
	JpegSpec odd;
	odd.width = 1;
	odd.height = 17;
	cases.push_back({"one column", odd});
	for (const auto &[name, layout] : cases) {
		SCOPED_TRACE(name);
		Bytes jpg = EncodeJpeg(layout);
		CWinBmp bmp;
		magick::DecodeBytes(jpg, bmp);
		// the alpha byte of colour pictures is not written; grey ones get 255
		EXPECT_TRUE(magick::SamePixels(bmp, ReferenceDecode(jpg), layout.components == 1));
	}
}

TEST(JpegDecoder, ImageMagickFilesMatchImageMagicksDecodeWithTheSameSettings)
{
	// One source PAM serves all four conversions; each option string gives a different layout from
	// ImageMagick's encoder.
	std::string pam = magick::WritePam("jpeg_src", 53, 31, magick::Pattern(53, 31, false), false);
	const std::pair<const char *, const char *> cases[] = {
	    {"baseline", "-quality 85"},
	    {"progressive", "-quality 70 -interlace Plane"},
	    {"4:4:4", "-quality 95 -sampling-factor 1x1"},
	    {"grey", "-colorspace Gray -quality 80"},
	};
	for (auto [name, options] : cases) {
		SCOPED_TRACE(name);
		std::string jpg = magick::TempPath(std::string("im_") + name + ".jpg");
		magick::Run(std::string("/usr/bin/convert '") + pam + "' " + options + " '" + jpg + "'");
		CWinBmp bmp;
		magick::DecodeFile(jpg, bmp);
		// The decoder must match both ImageMagick's decode and libjpeg's decode of the same file.
		Picture ref = magick::Decode(jpg, "-define jpeg:dct-method=float -define jpeg:fancy-upsampling=false");
		EXPECT_TRUE(magick::SamePixels(bmp, ref, false));
		EXPECT_TRUE(magick::SamePixels(bmp, ReferenceDecode(magick::ReadFile(jpg)), false));
		std::remove(jpg.c_str());
	}
	std::remove(pam.c_str());
}

TEST(JpegDecoder, GreyAskedAtEightBitsKeepsEightBitsAndColourDoesNot)
{
	JpegSpec grey;
	grey.components = 1;
	Bytes g = EncodeJpeg(grey);
	Picture ref = ReferenceDecode(g);
	CWinBmp bmp;
	magick::DecodeBytes(g, bmp, 8);
	// A grey picture asked for at 8 bits gets an identity grey palette, and each index equals the
	// reference's red byte.
	ASSERT_EQ(bmp.GetBitsPerPixel(), 8);
	for (int i = 0; i < 256; ++i)
		ASSERT_EQ(bmp.GetPalette()[i].GetR(), i);
	for (int y = 0; y < ref.height; ++y)
		for (int x = 0; x < ref.width; ++x)
			ASSERT_EQ(bmp.GetLine(y)[x], ref.rgba[((size_t)y * ref.width + x) * 4]);

	CWinBmp colour;
	magick::DecodeBytes(EncodeJpeg(JpegSpec{}), colour, 8);
	EXPECT_EQ(colour.GetBitsPerPixel(), 32);

	// asked for the natural depth, the decoder says what it made
	CJPEGDecoder dec;
	// Both pictures go through the same CJPEGDecoder, and bpp must report the depth actually made.
	for (auto [bytes, expected] : {std::pair{g, 8}, std::pair{EncodeJpeg(JpegSpec{}), 32}}) {
		CWinBmp b;
		CPicMemSource src;
		src.Open(bytes.data(), (int)bytes.size());
		std::unique_ptr<CPixel32[]> pal;
		int bpp = 0;
		dec.DecodeFromSource(&b, pal, &bpp, &src);
		EXPECT_EQ(bpp, expected);
	}
}

TEST(JpegDecoder, TruncatedAtHalfDecodesWithoutError)
{
	JpegSpec layout;
	layout.width = 80;
	layout.height = 64;
	Bytes jpg = EncodeJpeg(layout);
	Bytes half(jpg.begin(), jpg.begin() + jpg.size() / 2);
	CWinBmp full, cut;
	magick::DecodeBytes(jpg, full);
	// The header is whole, so the size is still 80 x 64; only the first 8 rows are compared, since
	// the rows after the cut are not expected to match.
	ASSERT_NO_THROW(magick::DecodeBytes(half, cut));
	ASSERT_EQ(cut.GetWidth(), 80);
	ASSERT_EQ(cut.GetHeight(), 64);
	// the rows before the cut come out as in the whole picture
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 80; ++x)
			ASSERT_EQ(cut.GetPixel(x, y).GetR(), full.GetPixel(x, y).GetR());
}

// A picture cut short, or with a corrupt byte in its data, is told apart
// from a whole one; one decoder tells each picture anew.
TEST(JpegDecoder, DamagedDataIsToldApartFromAWholePicture)
{
	JpegSpec layout;
	layout.width = 80;
	layout.height = 64;
	const Bytes jpg = EncodeJpeg(layout);
	Bytes corrupt = jpg;
	// a marker byte in the middle of the entropy-coded data
	corrupt[corrupt.size() / 2] = 0xFF;
	corrupt[corrupt.size() / 2 + 1] = 0xD0;
	struct Case {
		const char *name;
		Bytes data;
		bool damaged;
	};
	const Case cases[] = {
		{"whole", jpg, false},
		{"cut at half", Bytes(jpg.begin(), jpg.begin() + jpg.size() / 2), true},
		{"whole again", jpg, false},
		{"corrupt", corrupt, true},
	};
	// One decoder is reused, so "whole again" after "cut at half" checks that Damaged is set anew
	// for each picture.
	CAnyPicDecoder decoder;
	for (const Case &c : cases) {
		CWinBmp bmp;
		ASSERT_NO_THROW(decoder.MakeBmpFromMemory(c.data.data(), (int)c.data.size(), &bmp, 32)) << c.name;
		EXPECT_EQ(bmp.GetHeight(), 64) << c.name;
		EXPECT_EQ(decoder.Damaged(), c.damaged) << c.name;
	}
}

// The frame's size in a JPEG, patched in place.
Bytes WithFrameSize(Bytes jpg, int width, int height)
{
	// Starting past the SOI marker, the first SOF0 or SOF2 segment is searched for. Its bytes are
	// marker (2), length (2) and precision (1), then the big-endian height at i+5..i+6 and width
	// at i+7..i+8. The bound i + 9 keeps i+8 inside the data.
	for (size_t i = 2; i + 9 < jpg.size(); ++i) {
		if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
			jpg[i + 5] = (uint8_t)(height >> 8);
			jpg[i + 6] = (uint8_t)height;
			jpg[i + 7] = (uint8_t)(width >> 8);
			jpg[i + 8] = (uint8_t)width;
			return jpg;
		}
	}
	ADD_FAILURE() << "no frame header";
	return jpg;
}

int DecodeErrorCode(const Bytes &data)
{
	CWinBmp bmp;
	CAnyPicDecoder decoder;
	return magick::DecodeError(decoder, data, bmp);
}

// A small file claiming a huge picture is refused before the picture is
// made: its data can't hold a bit for every 8 x 8 block, or the picture is
// above the limit.
TEST(JpegDecoder, TinyFilesClaimingHugePicturesAreRefused)
{
	JpegSpec small;
	small.width = 16;
	small.height = 16;
	small.components = 1;
	small.quality = 30;
	const Bytes jpg = EncodeJpeg(small);
	ASSERT_LT(jpg.size(), 400u);
	// Code 11: 8000 x 8000 is 1000 x 1000 = 1,000,000 blocks, which needs 125,000 bytes at a bit
	// each, against a file under 400 bytes. Likewise 16384 x 16383 has 2048 x 2048 blocks, and
	// 60000 x 16 has 15,000 blocks, which needs 1,875 bytes.
	EXPECT_EQ(DecodeErrorCode(WithFrameSize(jpg, 8000, 8000)), 11);
	EXPECT_EQ(DecodeErrorCode(WithFrameSize(jpg, 16384, 16383)), 11);
	EXPECT_EQ(DecodeErrorCode(WithFrameSize(jpg, 60000, 16)), 11);
	// Data enough (comments of 300 KB), a picture above the limit of 2^27
	// pixels.
	Bytes padded = WithFrameSize(jpg, 12000, 12000);
	for (int i = 0; i < 5; ++i) {
		Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
		comment.resize(2 + 0xFFFF, 'x');
		// Each COM segment (FF FE, then length 0xFFFF) is 65,537 bytes and goes right after SOI.
		// Five of them give about 327 KB, above the 281,250 bytes that the 1500 x 1500 blocks
		// need. 12000 x 12000 = 144,000,000 pixels is above 2^27 = 134,217,728, so the answer is
		// code 10.
		padded.insert(padded.begin() + 2, comment.begin(), comment.end());
	}
	EXPECT_EQ(DecodeErrorCode(padded), 10);

	// The most compressible pictures, a bit or two a block, still decode.
	for (bool progressive : {false, true}) {
		SCOPED_TRACE(progressive);
		JpegSpec black;
		black.width = 1024;
		black.height = 1024;
		black.components = 1;
		black.quality = 10;
		black.progressive = progressive;
		jpeg_compress_struct c;
		jpeg_error_mgr err;
		c.err = jpeg_std_error(&err);
		jpeg_create_compress(&c);
		unsigned char *mem = nullptr;
		unsigned long size = 0;
		jpeg_mem_dest(&c, &mem, &size);
		c.image_width = c.image_height = 1024;
		c.input_components = 1;
		c.in_color_space = JCS_GRAYSCALE;
		jpeg_set_defaults(&c);
		jpeg_set_quality(&c, 10, TRUE);
		if (progressive)
			jpeg_simple_progression(&c);
		jpeg_start_compress(&c, TRUE);
		// All-zero rows make every block flat black, the smallest data per block that libjpeg
		// produces at quality 10.
		std::vector<uint8_t> row(1024, 0);
		while (c.next_scanline < c.image_height) {
			JSAMPROW r = row.data();
			jpeg_write_scanlines(&c, &r, 1);
		}
		jpeg_finish_compress(&c);
		jpeg_destroy_compress(&c);
		Bytes data(mem, mem + size);
		free(mem);
		CWinBmp bmp;
		ASSERT_NO_THROW(magick::DecodeBytes(data, bmp));
		EXPECT_EQ(bmp.GetWidth(), 1024);
		// The pixel is chosen far from the start, so the whole picture must have been decoded.
		EXPECT_EQ(bmp.GetPixel(1000, 1000), CPixel32(0, 0, 0, 255));
	}
}

TEST(JpegDecoder, LibraryErrorsBecomeCodeSix)
{
	JpegSpec cmyk;
	cmyk.components = 4;
	// A CMYK picture, an unknown marker right after SOI and a lone SOI with one more byte each end
	// in a library error.
	const std::pair<const char *, Bytes> cases[] = {
	    {"CMYK", EncodeJpeg(cmyk)},
	    {"garbage after the start marker", Bytes{0xFF, 0xD8, 0xFF, 0x12, 0x00, 0x02, 0x33, 0x44, 0x55}},
	    {"only the start marker", Bytes{0xFF, 0xD8, 0xFF}},
	};
	for (const auto &[name, data] : cases) {
		SCOPED_TRACE(name);
		CWinBmp bmp;
		try {
			magick::DecodeBytes(data, bmp);
			ADD_FAILURE() << "no exception";
		}
		catch (const CTextException &e) {
			EXPECT_EQ(e.GetErrorCode(), 6);
			std::string text = e.GetErrorText();
			// rfind with position 0 only matches at the start, so this checks the prefix; the text
			// must also end in two newlines.
			EXPECT_EQ(text.rfind("Decoder error: ", 0), 0u) << text;
			EXPECT_EQ(text.substr(text.size() - 2), "\n\n") << text;
		}
	}
}

} // namespace
