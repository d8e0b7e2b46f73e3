#pragma once
// The head's texture on its way to GL, through the interface in use
// (glx::current()).

#include <cstdint>
#include <memory>
#include <vector>

struct TextureImage;

// Every texture upload goes through here: a square texture wider than 512
// pixels is uploaded as the current head's 512 x 512 reduction (block means).
void pmTexImage2D(unsigned long target, long level, long internalFormat, long width, long height, long border,
                  unsigned long format, unsigned long type, const void* pixels);

// The 512 x 512 reduction the upload makes of a square texture wider than
// 512, made a row of blocks at a time by a caller that has the texture's
// rows at hand (the upload then need not read the texture again).
class TextureReduction {
public:
    static constexpr int kBlockRows = 512;
    // For a texture of width x height; `into` gives its block when it has
    // the reduction's size. Nothing is made for a texture that goes up as
    // it is (wanted() false).
    TextureReduction(int width, int height, std::unique_ptr<TextureImage> into = nullptr);
    ~TextureReduction();
    TextureReduction(const TextureReduction&) = delete;
    TextureReduction& operator=(const TextureReduction&) = delete;

    bool wanted() const { return out_ != nullptr; }
    int side() const { return int(n_); }
    // Block row Y (0..511) is made from texture rows k Y .. k Y + k - 1;
    // rows from 512 k on are not read.
    int rowsPerBlock() const { return int(k_); }
    // Block row Y from the texture's texels (rows of width x 3 bytes).
    void BlockRow(int Y, const unsigned char* texels);
    // The reduction, once every block row is made (with a count of its
    // own), marked as made from `full` as it is now: the upload of that
    // texture then takes it as it is.
    std::unique_ptr<TextureImage> Finish(const TextureImage* full);
    // What `into` was, when no block row was made.
    std::unique_ptr<TextureImage> Release();

private:
    long n_ = 0, k_ = 0;
    std::unique_ptr<TextureImage> out_, given_;
    bool started_ = false;
    std::vector<uint16_t> rows_;
    std::vector<uint32_t> sums_;
};
