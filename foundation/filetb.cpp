/*
 * Reads and writes a tokenized stream, either as whitespace-separated text or as little-endian
 * 32-bit binary values. The stream can sit on a FILE, on a std::string sink (writing only) or on a
 * caller's memory block (reading only). A TokenIndex pre-scans a memory block once, storing each
 * token's step, length and converted numbers. When a block is opened together with its index, get
 * and the number readers take tokens from the index as long as the stream's position and line
 * state match it; otherwise they drop the index and scan. Any failure clears good_, and every
 * later read or write then does nothing.
 */
#include "foundation/filetb.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include "foundation/paths.h"

namespace fnd {

// These statics are shared by every fileTB: each token read by any stream overwrites the one
// buffer that item points at, and c holds the last byte read.
char fileTB::commentLineChar = '#';
int fileTB::c = 0;
char fileTB::_item[fileTB::tokenLimit + 1];
char* fileTB::item = fileTB::_item;

namespace {

// Files never depend on the process locale (toolkits set it from the
// environment, and a decimal comma would break every file).
locale_t cLocale() {
    // The C locale object is created on first use and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Single precision as the IEEE conversion gives it; a plain cast of an
// out-of-range double is undefined.
float toSingle(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    const double maxf = std::numeric_limits<float>::max();
    if (std::fabs(v) > maxf) {
        // Beyond the largest single: within half an ulp it rounds down to it.
        const double halfUlp = std::ldexp(1.0, 127 - 24);
        float big = std::fabs(v) < maxf + halfUlp ? std::numeric_limits<float>::max()
                                                  : std::numeric_limits<float>::infinity();
        return v > 0 ? big : -big;
    }
    return static_cast<float>(v);
}

bool isBlank(int ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

// A token of digits alone (an optional sign first) is read here; anything
// else goes to the library, whose results these equal.
bool digitsOnly(const char* s, long& v) {
    const char* p = s;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    long r = 0;
    int n = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++n) {
        // At most 18 digits are accumulated, which keeps r below 10^18; a longer run is handed to
        // strtol.
        if (n == 18) return false;
        r = r * 10 + (*p - '0');
    }
    // Trailing characters send the token to strtol. strtol accepts a numeric prefix, so "12x"
    // still yields 12 through parseLong.
    if (*p) return false;
    v = negative ? -r : r;
    return true;
}

bool parseLong(const char* s, long& v) {
    if (digitsOnly(s, v)) return true;
    // errno is cleared so that ERANGE can only come from this call.
    errno = 0;
    char* end = nullptr;
    long r = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE) return false;
    v = r;
    return true;
}

bool parseInt32(const char* s, long& v) {
    long r;
    if (!parseLong(s, r) || r < INT32_MIN || r > INT32_MAX) return false;
    v = r;
    return true;
}

// A plain decimal of at most 15 digits ("-35.268", "0.408253") converts
// exactly to a double and, unless that lands on a midpoint between two
// singles, rounds to the single the library's conversion gives.
bool plainDecimal(const char* s, float& v) {
    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = s;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Fifteen digits stay below 2^53, so m is an exact integer in a double.
            if (++digits > 15) return false;
            m = m * 10 + std::uint64_t(*p - '0');
            if (point) ++fraction;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A lone "." or sign has no digits and is rejected, while "5." is accepted with fraction 0.
    // The sign is applied last, so "-0" gives -0.0f.
    if (*p || digits == 0) return false;
    const double d = double(m) / tens[fraction];
    const float f = static_cast<float>(d);
    if (double(f) != d) {
        // other is the neighbouring single on d's far side. If d is exactly their midpoint, the
        // double-to-float cast and strtof_l could round differently, so such a token is left to
        // strtof_l.
        const float other = std::nextafter(f, double(f) < d ? std::numeric_limits<float>::infinity()
                                                            : -std::numeric_limits<float>::infinity());
        if ((double(f) + double(other)) * 0.5 == d) return false;
    }
    v = negative ? -f : f;
    return true;
}

bool parseSingle(const char* s, float& v) {
    if (plainDecimal(s, v)) return true;
    char* end = nullptr;
    // Parsed in the C locale. As with strtol, a numeric prefix followed by other characters is
    // accepted.
    float r = strtof_l(s, &end, cLocale());
    if (end == s) return false;
    v = r;
    return true;
}

}  // namespace

// A mode starting with 'w' writes; anything else, including a null mode, reads. A second character
// 't' selects text mode, so "rt" and "wt" are text while "rb" or plain "r" are binary. The file
// itself is always opened in binary, so no newline translation happens.
bool fileTB::open(const char* path, const char* mode) {
    close();
    depth_ = 0;
    comment_ = false;
    atLineStart_ = true;
    commentNoIndent_ = false;
    memory_ = false;
    realFormat_ = "%9.3f";
    reading_ = !(mode && mode[0] == 'w');
    text_ = mode && mode[0] && mode[1] == 't';
    file_ = path ? std::fopen(brv::PosixPath(path).c_str(), reading_ ? "rb" : "wb") : nullptr;
    good_ = file_ != nullptr;
    return good_;
}

// The sink is write-only: writeBytes appends to it, and it takes precedence over a file.
bool fileTB::open(std::string* sink, const char* mode) {
    close();
    depth_ = 0;
    comment_ = false;
    atLineStart_ = true;
    commentNoIndent_ = false;
    memory_ = false;
    realFormat_ = "%9.3f";
    reading_ = false;
    text_ = mode && mode[0] && mode[1] == 't';
    sink_ = sink;
    good_ = sink != nullptr;
    return good_;
}

std::size_t fileTB::remaining() const {
    if (memory_) return static_cast<std::size_t>(end_ - cursor_);
    // A file's remaining length is not known here, so it reports the largest size.
    return SIZE_MAX;
}

bool fileTB::readBlock(void* dst, std::size_t n) {
    if (!good_ || !reading_) return false;
    return readBytes(dst, n);
}

const unsigned char* fileTB::takeBlock(std::size_t n) {
    // The returned pointer points into the caller's block and stays valid only as long as that
    // block does. A short block fails the stream.
    if (!good_ || !reading_ || !memory_ || static_cast<std::size_t>(end_ - cursor_) < n) {
        good_ = false;
        return nullptr;
    }
    const unsigned char* at = cursor_;
    cursor_ += n;
    return at;
}

void fileTB::writeBlock(const void* src, std::size_t n) {
    if (writerReady()) writeBytes(src, n);
}

bool fileTB::open(const unsigned char* data, std::size_t length, const TokenIndex* index) {
    const bool ok = open(data, length);
    // The index is adopted only when it was built over this exact pointer and length; otherwise
    // the block is scanned normally.
    if (ok && index && index->data() == data && index->length() == length) index_ = index;
    return ok;
}

namespace {

// What the index needs to know of a byte.
enum : unsigned char { kOtherByte = 0, kBlankByte = 1, kLineByte = 2 };
struct ByteClasses {
    // Every byte not set below, including 0xFF and the comment character, counts as part of a
    // token.
    unsigned char of[256] = {};
    ByteClasses() {
        of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] = kBlankByte;
        of[static_cast<unsigned char>('\r')] = kBlankByte;
        of[static_cast<unsigned char>('\n')] = kLineByte;
    }
};
const ByteClasses byteClasses;

// The single nearest a decimal d >= 0 that is exact in a double, as the
// library rounds it; false when d lies halfway between two singles (the
// library's tie rule is left to the library).
bool singleOf(double d, float& out) {
    const float f = static_cast<float>(d);
    if (double(f) != d) {
        // The single on d's other side: one step up or down (f >= 0).
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // For a non-negative float, adding or subtracting one in its bit pattern moves to the
        // adjacent single up or down in value.
        bits = double(f) < d ? bits + 1 : bits - 1;
        float other;
        std::memcpy(&other, &bits, sizeof other);
        if ((double(f) + double(other)) * 0.5 == d) return false;
    }
    out = f;
    return true;
}

// The numbers of the token [s, s + n) as parseInt32 and parseSingle give
// them, for the index. A plain decimal of at most 15 digits (nearly every
// token of a head) is converted here while it is scanned; any other token
// goes to those two.
struct TokenNumbers {
    bool isInt = false, isSingle = false;
    long whole = 0;
    float single = 0;
};
void convertToken(const unsigned char* s, std::size_t n, bool plain, std::uint64_t m, std::uint64_t intPart,
                  int intDigits, int fraction, TokenNumbers& out) {
    static const double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                  1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Example "-35.268": intDigits 2, intPart 35, m 35268 and fraction 3 give whole -35 and single
    // 35.268f.
    const bool negative = s[0] == '-';
    if (plain) {
        // strtol reads the digits before the point; none there is no int.
        if (intDigits > 0) {
            const long w = negative ? -long(intPart) : long(intPart);
            out.isInt = w >= INT32_MIN && w <= INT32_MAX;
            if (out.isInt) out.whole = w;
        }
        float f;
        if (singleOf(double(m) / tens[fraction], f)) {
            out.isSingle = true;
            out.single = negative ? -f : f;
            return;
        }
    }
    // As the streams convert it, from a terminated copy.
    char text[1024];
    std::memcpy(text, s, n);
    text[n] = 0;
    // A plain token that landed on a midpoint keeps the int it got above, and only its single goes
    // to parseSingle.
    if (!plain) out.isInt = parseInt32(text, out.whole);
    out.isSingle = parseSingle(text, out.single);
}

}  // namespace

// The steps of fileTB::get over the block, in one pass without a stream,
// each token's numbers converted as it is scanned.
TokenIndex::TokenIndex(const unsigned char* data, std::size_t length)
    : data_(data), length_(length), commentChar_(fileTB::commentLineChar) {
    // A block with a 0xFF byte (which ends the data for a stream) is not
    // indexed; the index ends before a token it cannot hold.
    if (!data || std::memchr(data, 0xFF, length)) return;
    // Reserves an estimated one token per six bytes, plus some slack.
    tokens_.reserve(length / 6 + 16);
    const unsigned char* const of = byteClasses.of;
    const unsigned char* p = data;
    const unsigned char* const e = data + length;
    // The comment character is captured at build time; indexedToken stops using the index if
    // commentLineChar changes later.
    const unsigned char comment = static_cast<unsigned char>(commentChar_);
    bool lineStart = true;
    std::size_t at = 0;
    for (;;) {
        // To the token's first byte; the end of the data before it means
        // no token.
        for (;;) {
            if (p >= e) goto done;
            // As in scanToken, a comment counts only at a line start. It runs through its newline,
            // and a comment line with no newline ends the data.
            if (lineStart && *p == comment) {
                // Comment lines, one after another.
                do {
                    const void* nl = std::memchr(p, '\n', std::size_t(e - p));
                    if (!nl) goto done;
                    p = static_cast<const unsigned char*>(nl) + 1;
                    if (p >= e) goto done;
                } while (*p == comment);
            }
            while (of[*p] == kBlankByte) {
                if (++p >= e) goto done;
            }
            if (of[*p] == kLineByte) {
                ++p;
                lineStart = true;
                continue;
            }
            lineStart = false;
            break;
        }
        const unsigned char* const start = p;
        // A plain decimal as far as it goes: sign, digits, one point.
        const unsigned char* q = p;
        if (*q == '-' || *q == '+') ++q;
        std::uint64_t m = 0, intPart = 0;
        int digits = 0, intDigits = 0, fraction = 0;
        bool point = false;
        for (; q < e; ++q) {
            const unsigned digit = unsigned(*q) - '0';
            if (digit < 10) {
                // Digits beyond 15 are still counted, which makes the token non-plain, but they
                // are no longer added to m.
                if (++digits <= 15) m = m * 10 + digit;
                if (point)
                    ++fraction;
                else
                    ++intDigits;
            } else if (*q == '.' && !point) {
                point = true;
                intPart = m;
            } else {
                break;
            }
        }
        if (!point) intPart = m;
        // The rest of the token.
        const unsigned char* t = q;
        while (t < e && of[*t] == kOtherByte) ++t;
        const bool found = t < e;
        // A token is plain only when the numeric scan reached its end: "12abc" is not plain, and
        // it goes to the library conversions.
        const bool plain = t == q && digits > 0 && digits <= 15;
        const std::size_t n = std::size_t(t - start);
        // p passes the terminating blank or newline. When found is false, the token ran to the end
        // of the data.
        p = found ? t + 1 : e;
        const std::size_t after = std::size_t(p - data);
        // Lengths are held in 10 bits and steps in 16, so a longer token or gap ends the index
        // there. indexedToken then fails at that point, and reading continues by scanning.
        if (n > 1023 || after - at > 65535) break;
        if (found) lineStart = *t == '\n';
        uint32_t flags = (found ? uint32_t(kFound) : 0u) | (found && lineStart ? uint32_t(kLineStartAfter) : 0u);
        uint32_t number = 0;
        TokenNumbers x;
        convertToken(start, n, plain, m, intPart, intDigits, fraction, x);
        if (x.isInt) {
            flags |= kInt;
            number = uint32_t(int32_t(x.whole));
        }
        if (x.isSingle) {
            flags |= kSingle;
            // When the single equals the int bit for bit, only the int is stored. Example: "3"
            // gives kSingleIsWhole. "-0" gives int 0 but single -0.0f, which differs in bits, so
            // the single is stored instead. For "3.5" the int is dropped from number while kInt
            // stays set, so readers reparse the text.
            const float fromWhole = float(int32_t(number));
            if ((flags & kInt) && std::memcmp(&fromWhole, &x.single, sizeof x.single) == 0) {
                flags |= kSingleIsWhole;
            } else {
                flags |= kHoldsSingle;
                std::memcpy(&number, &x.single, sizeof x.single);
            }
        }
        // Packs the step since the previous token into bits 16 to 31, the length into bits 6 to 15
        // and the flags into the low bits.
        tokens_.push_back(Token{uint32_t(after - at) << 16 | uint32_t(n) << 6 | flags, number});
        at = after;
        if (!found) break;
    }
done:
    tokens_.shrink_to_fit();
}

bool fileTB::indexedToken(int& found) {
    const TokenIndex& x = *index_;
    const std::size_t k = nextToken_;
    const bool lineStart = k ? (x.tokens_[k - 1].flags() & TokenIndex::kLineStartAfter) != 0 : true;
    // The index is used only while the stream is exactly where it expects: the same offset, the
    // same line-start state and the same comment character. Any other read, such as binary bytes
    // or setMode, drops the index for good, and the caller then scans.
    if (k >= x.tokens_.size() || std::size_t(cursor_ - begin_) != indexedAt_ || atLineStart_ != lineStart ||
        commentLineChar != x.commentChar_) {
        index_ = nullptr;
        return false;
    }
    const TokenIndex::Token& t = x.tokens_[k];
    const uint32_t flags = t.flags(), length = t.length();
    const std::size_t after = indexedAt_ + t.step();
    found = (flags & TokenIndex::kFound) != 0;
    // The token's text ends just before its terminator byte when there is one, or at the step's
    // end otherwise.
    const unsigned char* text = begin_ + after - (found ? 1 : 0) - length;
    // Short tokens (nearly all) in one fixed copy where the block holds
    // the bytes; what lies past the terminator is not part of the token.
    if (length <= 16 && std::size_t(end_ - text) >= 16)
        std::memcpy(_item, text, 16);
    else
        std::memcpy(_item, text, length);
    _item[length] = 0;
    item = _item;
    cursor_ = begin_ + after;
    // Leaves c at the terminator, or at the token's last byte, just as readChar would.
    c = begin_[after - 1];
    atLineStart_ = (flags & TokenIndex::kLineStartAfter) != 0;
    // lastToken_ lets the number readers use the converted values instead of parsing item.
    lastToken_ = &t;
    nextToken_ = k + 1;
    indexedAt_ = after;
    return true;
}

bool fileTB::indexedPlace(IndexedPlace& out) const {
    if (!index_ || nextToken_ == 0 || std::size_t(cursor_ - begin_) != indexedAt_) return false;
    const std::size_t k = nextToken_ - 1;
    out.token = k;
    // before is the offset where scanning for this token began, which is what passIndexedTo needs
    // to return to it later.
    out.before = indexedAt_ - index_->tokens_[k].step();
    return true;
}

bool fileTB::passIndexedTo(const IndexedPlace& place) {
    if (!index_ || !good_ || !reading_ || !text_ || commentLineChar != index_->commentChar_) return false;
    // Only a token at or after the next unread one can be reached, so the stream never moves
    // backwards. The tokens in between are skipped without being read.
    if (std::size_t(cursor_ - begin_) != indexedAt_ || place.token < nextToken_ ||
        place.token >= index_->tokens_.size() || place.before < indexedAt_ ||
        place.before + index_->tokens_[place.token].step() > std::size_t(end_ - begin_))
        return false;
    const std::size_t k = place.token;
    nextToken_ = k;
    indexedAt_ = place.before;
    cursor_ = begin_ + place.before;
    atLineStart_ = k ? (index_->tokens_[k - 1].flags() & TokenIndex::kLineStartAfter) != 0 : true;
    int found;
    return indexedToken(found);
}

bool fileTB::open(const unsigned char* data, std::size_t length) {
    close();
    depth_ = 0;
    comment_ = false;
    atLineStart_ = true;
    commentNoIndent_ = false;
    realFormat_ = "%9.3f";
    reading_ = true;
    text_ = true;
    // A memory block is always read, in text mode; a null block fails the open.
    memory_ = data != nullptr;
    begin_ = cursor_ = data;
    end_ = data ? data + length : nullptr;
    good_ = data != nullptr;
    return good_;
}

// A stream that failed after its file was opened releases the file too.
bool fileTB::close() {
    // Reports false if the stream had failed, or if flushing or closing failed while writing. A
    // failing fclose after reading is ignored.
    bool ok = good_;
    if (file_) {
        if (ok && !reading_ && std::fflush(file_) != 0) ok = false;
        if (std::fclose(file_) != 0 && !reading_) ok = false;
    }
    file_ = nullptr;
    sink_ = nullptr;
    begin_ = cursor_ = end_ = nullptr;
    index_ = nullptr;
    nextToken_ = indexedAt_ = 0;
    lastToken_ = nullptr;
    memory_ = false;
    good_ = false;
    return ok;
}

bool fileTB::flush() {
    if (good_ && !reading_ && file_ && std::fflush(file_) != 0) good_ = false;
    return good_;
}

int fileTB::readChar() {
    int ch;
    if (memory_) {
        if (cursor_ >= end_) return -1;
        ch = *cursor_++;
    } else {
        if (!file_) return -1;
        ch = std::fgetc(file_);
        if (ch == EOF) return -1;
    }
    // 0xFF ends the data like end of file (in a block it is still consumed), and c is left
    // unchanged.
    if (ch == 0xFF) return -1;
    c = ch;
    return ch;
}

void fileTB::unreadChar(int ch) {
    if (memory_)
        --cursor_;
    else
        std::ungetc(ch, file_);
}

bool fileTB::readBytes(void* dst, std::size_t n) {
    if (memory_) {
        if (static_cast<std::size_t>(end_ - cursor_) < n) {
            // A short block read copies nothing and leaves the cursor at the end.
            cursor_ = end_;
            good_ = false;
            return false;
        }
        std::memcpy(dst, cursor_, n);
        cursor_ += n;
        return true;
    }
    if (!file_ || std::fread(dst, 1, n, file_) != n) {
        good_ = false;
        return false;
    }
    return true;
}

void fileTB::writeBytes(const void* src, std::size_t n) {
    if (sink_ && good_ && !reading_) {
        sink_->append(static_cast<const char*>(src), n);
        return;
    }
    // With no file and no sink, any write fails the stream.
    if (!good_ || reading_ || !file_) {
        good_ = false;
        return;
    }
    if (n && std::fwrite(src, 1, n, file_) != n) good_ = false;
}

void fileTB::writeText(const char* s) { writeBytes(s, std::strlen(s)); }

void fileTB::writeFormatted(const char* format, double v) {
    char buf[512];
    // The thread's locale is switched to C only around snprintf and then restored. Output of 512
    // characters or more fails the stream.
    locale_t old = uselocale(cLocale());
    int n = std::snprintf(buf, sizeof buf, format, v);
    uselocale(old);
    if (n < 0 || n >= static_cast<int>(sizeof buf)) {
        good_ = false;
        return;
    }
    writeBytes(buf, static_cast<std::size_t>(n));
}

// Returns 1 for a token that ends in a blank or newline, and 0 when the data ends. A final token
// with no byte after it is left in item, yet 0 is returned.
int fileTB::get() {
    if (!good_ || !text_ || !reading_) return 0;
    lastToken_ = nullptr;
    if (index_) {
        int found;
        if (indexedToken(found)) return found;
    }
    if (!memory_) return scanToken([this] { return readChar(); }, [this](int ch) { unreadChar(ch); });
    // A block is scanned through a local cursor (the same steps as
    // readChar: 0xFF is consumed and ends the data, the end is not).
    const unsigned char* p = cursor_;
    const unsigned char* const e = end_;
    // last starts at c, so c is unchanged if no byte is read.
    int last = c;
    const int r = scanToken(
        [&p, e, &last]() -> int {
            if (p >= e) return -1;
            const int ch = *p++;
            if (ch == 0xFF) return -1;
            last = ch;
            return ch;
        },
        [&p](int) { --p; });
    cursor_ = p;
    c = last;
    return r;
}

template <class Next, class Unread>
int fileTB::scanToken(Next next, Unread unread) {
    int ch;
    for (;;) {
        ch = next();
        if (ch < 0) return 0;
        // atLineStart_ stays true after a comment line, so consecutive comment lines are all
        // skipped by this loop.
        while (atLineStart_ && ch == commentLineChar) {
            do {
                ch = next();
                if (ch < 0) return 0;
            } while (ch != '\n');
            ch = next();
            if (ch < 0) return 0;
        }
        while (ch == ' ' || ch == '\t' || ch == '\r') {
            ch = next();
            if (ch < 0) return 0;
        }
        if (ch == '\n') {
            atLineStart_ = true;
            continue;
        }
        atLineStart_ = false;
        break;
    }
    int n = 0;
    while (!isBlank(ch)) {
        if (n == tokenLimit) {
            // The rest of an over-long run forms the next token.
            unread(ch);
            _item[n] = 0;
            item = _item;
            return 1;
        }
        _item[n++] = static_cast<char>(ch);
        ch = next();
        if (ch < 0) {
            _item[n] = 0;
            item = _item;
            return 0;
        }
    }
    _item[n] = 0;
    item = _item;
    atLineStart_ = ch == '\n';
    return 1;
}

bool fileTB::skipByteOrderMark() {
    static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    if (!good_ || !reading_ || !text_) return false;
    if (memory_) {
        if (end_ - cursor_ < 3 || std::memcmp(cursor_, mark, 3) != 0) return false;
        cursor_ += 3;
        return true;
    }
    if (!file_) return false;
    const long at = std::ftell(file_);
    unsigned char head[3];
    // A block is left untouched when it has no mark. A file seeks back to where it was, and the
    // stream fails if it cannot.
    if (at >= 0 && std::fread(head, 1, 3, file_) == 3 && std::memcmp(head, mark, 3) == 0) return true;
    if (at < 0 || std::fseek(file_, at, SEEK_SET) != 0) good_ = false;
    return false;
}

bool fileTB::textToken() {
    if (get()) return true;
    good_ = false;
    return false;
}

void fileTB::setMode(const char* m) {
    if (!good_) return;
    // Here the first character selects text, unlike open, which reads the second character.
    bool t = m && m[0] == 't';
    if (t == text_) return;
    if (reading_) {
        int ch;
        // When reading, the rest of the current line, including its newline, is discarded, so the
        // new mode starts at the next line; the end of data fails the stream.
        do {
            ch = readChar();
            if (ch < 0) {
                good_ = false;
                break;
            }
        } while (ch != '\n');
        atLineStart_ = true;
    } else {
        writeBytes("\n", 1);
    }
    text_ = t;
}

void fileTB::tab() {
    if (writerReady() && text_) writeBytes("\t", 1);
}

void fileTB::newLine() {
    if (!writerReady() || !text_) return;
    writeBytes("\n", 1);
    // In comment mode each new line starts with the comment character. With commentNoIndent_ set,
    // the line gets neither that character nor the indent tabs.
    if (comment_) {
        if (commentNoIndent_) return;
        writeBytes(&commentLineChar, 1);
    }
    for (int i = 0; i < depth_ && good_; ++i) writeBytes("\t", 1);
}

void fileTB::eos() {
    if (!writerReady()) return;
    // Ends a value: a space in text mode, a zero byte in binary.
    if (text_)
        writeBytes(" ", 1);
    else
        writeBytes("", 1);
}

bool fileTB::readInt32(long& v) {
    unsigned char b[4];
    if (!readBytes(b, 4)) return false;
    std::uint32_t u = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                      std::uint32_t(b[3]) << 24;
    // The little-endian bytes are sign-extended through int32: FF FF FF FF gives -1.
    v = static_cast<std::int32_t>(u);
    return true;
}

void fileTB::writeInt32(long v) {
    // Only the low 32 bits of v are written.
    std::uint32_t u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    writeBytes(b, 4);
}

bool fileTB::readSingle(float& v) {
    long bits;
    if (!readInt32(bits)) return false;
    std::uint32_t u = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &u, 4);
    return true;
}

void fileTB::writeSingle(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    writeInt32(static_cast<std::int32_t>(u));
}

bool fileTB::textInt32(long& r) {
    if (!textToken()) return false;
    const uint32_t flags = lastToken_ ? lastToken_->flags() : 0;
    // The stored int is used unless the number field holds a single's bits instead.
    if ((flags & TokenIndex::kInt) && !(flags & TokenIndex::kHoldsSingle)) {
        r = int32_t(lastToken_->number);
        return true;
    }
    // An indexed token is no int32 when its conversion fails.
    if ((!lastToken_ || (flags & TokenIndex::kInt)) && parseInt32(item, r)) return true;
    good_ = false;
    return false;
}

bool fileTB::readNumber32(long& r) { return text_ ? textInt32(r) : readInt32(r); }

void fileTB::writeNumber32(long v) {
    if (!writerReady()) return;
    // Values outside the 32-bit range fail the stream instead of being written.
    if (v < INT32_MIN || v > INT32_MAX) {
        good_ = false;
    } else if (text_) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%ld ", v);
        writeText(buf);
    } else {
        writeInt32(v);
    }
}

fileTB& fileTB::operator<<(const int& v) {
    writeNumber32(v);
    return *this;
}

fileTB& fileTB::operator>>(int& v) {
    long r;
    if (!readerReady()) return *this;
    // Follows the same steps as readNumber32 through textInt32, without the extra get call. If
    // indexedToken fails, the index is dropped and readNumber32 scans.
    if (index_ && text_) {
        // The token from the index, as get() and textInt32 take it.
        lastToken_ = nullptr;
        int found;
        if (indexedToken(found)) {
            if (!found) {
                good_ = false;
                return *this;
            }
            const uint32_t flags = lastToken_->flags();
            if ((flags & TokenIndex::kInt) && !(flags & TokenIndex::kHoldsSingle))
                v = int32_t(lastToken_->number);
            else if ((flags & TokenIndex::kInt) && parseInt32(item, r))
                v = static_cast<int>(r);
            else
                good_ = false;
            return *this;
        }
    }
    if (readNumber32(r)) v = static_cast<int>(r);
    return *this;
}

fileTB& fileTB::operator<<(const long& v) {
    writeNumber32(v);
    return *this;
}

fileTB& fileTB::operator>>(long& v) {
    long r;
    if (readerReady() && readNumber32(r)) v = r;
    return *this;
}

fileTB& fileTB::operator<<(const char& v) {
    if (writerReady()) writeBytes(&v, 1);
    return *this;
}

fileTB& fileTB::operator>>(char& v) {
    if (!readerReady()) return *this;
    if (text_) {
        // In text mode the first character of the next token is taken, and the rest of that token
        // is discarded.
        if (textToken()) v = item[0];
    } else {
        readBytes(&v, 1);
    }
    return *this;
}

fileTB& fileTB::operator<<(const unsigned char& v) {
    if (!writerReady()) return *this;
    if (text_) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d ", static_cast<int>(v));
        writeText(buf);
    } else {
        writeBytes(&v, 1);
    }
    return *this;
}

// Read even in comment mode.
fileTB& fileTB::operator>>(unsigned char& v) {
    if (!good_ || !reading_) return *this;
    if (text_) {
        long r;
        // Only the low 8 bits are kept: 300 gives 44.
        if (textInt32(r)) v = static_cast<unsigned char>(r & 0xFF);
    } else {
        readBytes(&v, 1);
    }
    return *this;
}

fileTB& fileTB::operator<<(const float& v) {
    if (!writerReady()) return *this;
    if (text_) {
        // The default "%9.3f" writes 1.5 as "    1.500", followed by a space.
        writeFormatted(realFormat_, v);
        writeText(" ");
    } else {
        writeSingle(v);
    }
    return *this;
}

fileTB& fileTB::operator>>(float& v) {
    if (!readerReady()) return *this;
    if (text_) {
        // The token from the index where the stream follows it, as get()
        // takes it; else scanned.
        lastToken_ = nullptr;
        int found = 0;
        const bool indexed = index_ && indexedToken(found);
        // When the indexed token had no terminator, or the scan hit the end of data, the read
        // fails.
        if (indexed ? !found : !get()) {
            good_ = false;
            return *this;
        }
        const uint32_t flags = lastToken_ ? lastToken_->flags() : 0;
        if (!(flags & TokenIndex::kSingle)) {
            // An indexed token is no single when its conversion fails.
            if (lastToken_ || !parseSingle(item, v)) good_ = false;
        } else if (flags & TokenIndex::kHoldsSingle) {
            std::memcpy(&v, &lastToken_->number, sizeof v);
        } else {
            v = float(int32_t(lastToken_->number));
        }
    } else {
        readSingle(v);
    }
    return *this;
}

fileTB& fileTB::operator<<(const double& v) {
    if (!writerReady()) return *this;
    // Converted to a single first, so text and binary hold the same value. Magnitudes up to 1 get
    // six decimals: 0.408253 is written as "0.408253 ", while 35.268 becomes "   35.268 ".
    float f = toSingle(v);
    if (text_) {
        writeFormatted(std::fabs(f) <= 1.0f ? "%.6f" : realFormat_, f);
        writeText(" ");
    } else {
        writeSingle(f);
    }
    return *this;
}

fileTB& fileTB::operator>>(double& v) {
    float f;
    if (!readerReady()) return *this;
    *this >> f;
    // v is kept unchanged when the read fails.
    if (good_) v = f;
    return *this;
}

fileTB& fileTB::operator<<(const bool& v) {
    int i = v ? 1 : 0;
    return *this << i;
}

fileTB& fileTB::operator>>(bool& v) {
    if (!readerReady()) return *this;
    int i = 0;
    *this >> i;
    // True only for a positive value that was read successfully; a failed read gives false.
    v = good_ && i > 0;
    return *this;
}

fileTB& fileTB::operator<<(const char* s) {
    if (writerReady() && s) writeText(s);
    return *this;
}

fileTB& fileTB::operator<<(const ostring& s) {
    if (!writerReady()) return *this;
    std::string out(s.c_str());
    if (text_) {
        // In text mode, spaces become '~' and a '_' marks the end, so "left arm" is written as
        // "left~arm_" on its own line. In binary mode the string is written with its terminating
        // zero.
        for (char& ch : out)
            if (ch == ' ') ch = '~';
        out += '_';
        writeText(out.c_str());
        newLine();
    } else {
        writeBytes(out.c_str(), out.size() + 1);
    }
    return *this;
}

fileTB& fileTB::operator>>(istring& s) {
    if (!readerReady()) return *this;
    std::string in;
    if (text_) {
        if (!textToken()) return *this;
        in = item;
        // A text token without the trailing '_' fails the stream, and s is left unchanged.
        if (in.empty() || in.back() != '_') {
            good_ = false;
            return *this;
        }
        in.pop_back();
    } else {
        for (;;) {
            char ch;
            if (!readBytes(&ch, 1)) return *this;
            if (ch == 0) break;
            // A binary string longer than tokenLimit fails the stream.
            if (static_cast<int>(in.size()) == tokenLimit) {
                good_ = false;
                return *this;
            }
            in += ch;
        }
    }
    for (char& ch : in)
        if (ch == '~') ch = ' ';
    s.text_ = std::move(in);
    return *this;
}

fileTB& fileTB::readString(char* buffer, std::size_t capacity) {
    if (!readerReady()) return *this;
    if (!buffer || capacity == 0) {
        good_ = false;
        return *this;
    }
    if (text_) {
        if (!textToken()) {
            buffer[0] = 0;
            return *this;
        }
        std::size_t n = std::strlen(item);
        // A token that does not fit is cut to capacity - 1 bytes and fails the stream.
        if (n >= capacity) {
            n = capacity - 1;
            good_ = false;
        }
        std::memcpy(buffer, item, n);
        buffer[n] = 0;
        return *this;
    }
    std::size_t n = 0;
    for (;;) {
        char ch;
        if (!readBytes(&ch, 1)) break;
        if (ch == 0) break;
        // A binary string is read up to its zero byte; a full buffer stops the read and fails the
        // stream. The buffer is always terminated.
        if (n + 1 == capacity) {
            good_ = false;
            break;
        }
        buffer[n++] = ch;
    }
    buffer[n] = 0;
    return *this;
}

}  // namespace fnd
