#include <gtest/gtest.h>

#include <cmath>

#include "artwork/fitting_size.h"

namespace
{
    // The sizes one by one from the start, as a font would be lowered by hand.
    template <typename Fits> double byEverySize(double start, double smallest, double step, Fits fits)
    {
        double size = start;
        while (size > smallest && !fits(size))
            size -= step;
        return size;
    }

    struct FitCase
    {
        double start;
        double smallest;
        double step;
        double textAtStart; // width of the text at the start size
        double width;       // the room it has
        double wobble;      // how far from proportional a size's width is (hinting)
    };

    TEST(LargestFittingSize, GivesWhatTryingEverySizeGivesAfterFewTries)
    {
        const FitCase cases[] = {
            {8.25, 6, 0.25, 60, 80, 0},   // fits at the start
            {8.25, 6, 0.25, 90, 80, 0},   // a little too wide
            {8.25, 6, 0.25, 90, 80, 1.5}, // and the guess is a step off
            {9, 6, 0.25, 90, 81, -1.5},
            {12, 6, 0.25, 400, 80, 0},    // too wide even at the smallest size
            {16, 6, 1, 120, 71, 0.8},     // whole pixel sizes, as the logo's name
            {16, 6, 1, 120, 119.9, 0},
            {6, 6, 0.25, 90, 80, 0},      // already at the smallest
        };
        for (const FitCase &c : cases)
        {
            const auto widthAt = [&](double size) {
                return c.textAtStart * size / c.start + c.wobble * std::sin(size * 7);
            };
            int tries = 0;
            const auto fits = [&](double size) {
                ++tries;
                return widthAt(size) <= c.width;
            };
            const double expected = byEverySize(c.start, c.smallest, c.step, [&](double size) { return widthAt(size) <= c.width; });
            const double got = largestFittingSize(c.start, c.smallest, c.step, c.width / widthAt(c.start), fits);
            EXPECT_DOUBLE_EQ(got, expected) << c.start << " " << c.textAtStart << " " << c.width << " " << c.wobble;
            // Each size tried costs a font engine for the rest of the run.
            EXPECT_LE(tries, 3) << c.start << " " << c.textAtStart << " " << c.width << " " << c.wobble;
        }
    }
}
