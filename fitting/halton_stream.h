#pragma once
// The quasi-random numbers the camera search makes its candidates from.

namespace camera_search_detail {

// The scales of the digits of base p: 1/p, 1/p^2, ...
template <unsigned p>
struct DigitScales {
    double s[40];
    DigitScales() {
        double scale = 1.0 / p;
        for (double& v : s) {
            v = scale;
            scale /= p;
        }
    }
};

template <unsigned p>
const DigitScales<p>& digitScales() {
    static const DigitScales<p> scales;
    return scales;
}

// fnd::ScrambledHalton(i, dimension of base p) for consecutive indices of
// at least m digits, with the base known at compile time and without
// run-time divisions. ScrambledHalton adds the terms of the low digits
// first: their sum, for the m low digits, comes from a table, and the terms
// of the high digits, which stay the same for p^m indices in a row, are
// kept; the additions are the same ones in the same order, so the values
// are the same.
template <unsigned p, unsigned m>
class HaltonStream {
public:
    static constexpr unsigned size() {
        unsigned n = 1;
        for (unsigned k = 0; k < m; ++k) n *= p;
        return n;
    }
    static constexpr unsigned kSize = size();

    HaltonStream() {
        const DigitScales<p>& scales = digitScales<p>();
        // Built digit by digit in place: the entries for k + 1 digits extend
        // those for k, the high ones written first.
        unsigned block = 1;
        sum_[0] = 0;
        for (unsigned k = 0; k < m; ++k, block *= p)
            for (unsigned q = block * p; q-- > 0;) sum_[q] = sum_[q % block] + ((q / block + k) % p) * scales.s[k];
    }

    // Starts at index i (i >= p^(m - 1)).
    void start(unsigned i) {
        low_ = i % kSize;
        setHigh(i / kSize);
    }

    double next() {
        double r = sum_[low_];
        for (int k = 0; k < highCount_; ++k) r += high_[k];
        if (++low_ == kSize) {
            low_ = 0;
            setHigh(highIndex_ + 1);
        }
        return r;
    }

private:
    void setHigh(unsigned i) {
        const DigitScales<p>& scales = digitScales<p>();
        highIndex_ = i;
        highCount_ = 0;
        for (unsigned k = m; i > 0; ++k, i /= p) high_[highCount_++] = ((i % p + k) % p) * scales.s[k];
    }

    double sum_[kSize];
    double high_[40];
    int highCount_ = 0;
    unsigned highIndex_ = 0;
    unsigned low_ = 0;
};

}  // namespace camera_search_detail
