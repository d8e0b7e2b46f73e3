#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The source follows the C library's generator: the same seed gives the
// same draws as srand/rand.
TEST(Random, MatchesTheCLibrarySequence) {
    for (unsigned seed : {0u, 1u, 2u, 42u, 12345u, 2147483647u, 4000000000u}) {
        std::srand(seed);
        fnd::RandomSource source(seed);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(source.next(), std::rand()) << "seed " << seed << " draw " << i;
    }
    fnd::RandomSource one;
    EXPECT_EQ(one.next(), 1804289383);
    EXPECT_EQ(one.next(), 846930886);
}

// Moving on by m draws leaves the source where m calls of rand leave the C
// library's, across the ring's wrap.
TEST(Random, SkipMovesOnByItsDraws) {
    for (long m : {0L, 1L, 33L, 34L, 35L, 1000L}) {
        std::srand(7);
        for (long i = 0; i < m; ++i) std::rand();
        fnd::RandomSource source(7);
        source.skip(m);
        for (int i = 0; i < 50; ++i) ASSERT_EQ(source.next(), std::rand()) << "after " << m << ", draw " << i;
    }
    // Long skips from anywhere in the ring, across chunks of the run.
    for (long m : {63L, 64L, 65L, 1023L, 1024L, 1025L, 2048L, 5000L, 100003L})
        for (int before : {0, 5, 33, 34, 70}) {
            std::srand(11);
            for (long i = 0; i < before + m; ++i) std::rand();
            fnd::RandomSource source(11);
            for (int i = 0; i < before; ++i) source.next();
            source.skip(m);
            for (int i = 0; i < 50; ++i)
                ASSERT_EQ(source.next(), std::rand()) << "after " << before << " and " << m << ", draw " << i;
        }
}

// Draws taken in a run are the draws of rand, from anywhere in the ring,
// across chunks of the run, and the source goes on after them as rand does.
TEST(Random, DrawsInARunAreTheDrawsOneByOne) {
    for (long m : {0L, 1L, 2L, 33L, 34L, 35L, 1023L, 1024L, 1025L, 4000L})
        for (int before : {0, 5, 33, 34, 70}) {
            std::srand(13);
            for (int i = 0; i < before; ++i) std::rand();
            fnd::RandomSource source(13);
            for (int i = 0; i < before; ++i) source.next();
            std::vector<int> run(size_t(m) + 1, -1);
            source.draw(run.data(), m);
            for (long i = 0; i < m; ++i) ASSERT_EQ(run[size_t(i)], std::rand()) << "after " << before << ", draw " << i;
            EXPECT_EQ(run[size_t(m)], -1) << "past the run";
            for (int i = 0; i < 50; ++i)
                ASSERT_EQ(source.next(), std::rand()) << "after " << before << " and " << m << ", draw " << i;
        }
}

TEST(Random, ProcessSourceSeedsAndResets) {
    fnd::resetRandom();
    int first = fnd::nextRandom();
    fnd::nextRandom();
    fnd::seedRandom(1);
    EXPECT_EQ(fnd::nextRandom(), first);
    fnd::seedRandom(0);
    int zero = fnd::nextRandom();
    fnd::resetRandom();
    EXPECT_EQ(fnd::nextRandom(), zero);  // seed 0 is taken as 1, as in the C library
    for (int i = 0; i < 1000; ++i) {
        int v = fnd::nextRandom();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, fnd::kRandomMax);
    }
}

TEST(Random, ClockSeedsDiffer) {
    EXPECT_NE(fnd::clockSeed(), fnd::clockSeed());
}

}  // namespace
