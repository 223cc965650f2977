#pragma once

#include <algorithm>
#include <cmath>

// The largest of start, start - step, start - 2 step, ... at which
// fits(size) holds, stopping at the first of them at or below `smallest`
// (taken even if the text is still too wide there).
//
// Each size a text is measured at leaves a font engine in Qt's font cache
// for the rest of the run, so the sizes are not tried one by one from the
// start: a text's width follows its size, and `room` (the width there is
// over the text's width at `start`) gives a first guess that a step or two
// either way settles.
template <typename Fits>
double largestFittingSize(double start, double smallest, double step, double room, Fits fits)
{
    if (room >= 1 || start <= smallest)
        return start;
    const auto at = [&](double steps) { return start - steps * step; };
    const double lowest = std::ceil((start - smallest) / step);
    double steps = std::clamp(std::ceil((start - start * room) / step), 1.0, lowest);
    if (fits(at(steps)))
    {
        while (steps > 1 && fits(at(steps - 1)))
            --steps;
        return at(steps);
    }
    while (steps < lowest && !fits(at(steps)))
        ++steps;
    return at(steps);
}
