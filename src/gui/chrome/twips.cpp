/*
 * Converts form geometry between twips and pixels; every conversion to pixels ends in the double
 * overload, the one place that rounds.
 */
#include "gui/chrome/twips.h"

#include <cmath>

int Twips::toPixels(int twips)
{
    return toPixels(static_cast<double>(twips));
}

int Twips::toPixels(double twips)
{
    // The double operand avoids integer division: 7 twips give 0 pixels, 8 give 1.
    return static_cast<int>(std::lround(twips / perPixel));
}

QPoint Twips::toPixels(const QPoint &twips)
{
    return {toPixels(twips.x()), toPixels(twips.y())};
}

QSize Twips::toPixels(const QSize &twips)
{
    return {toPixels(twips.width()), toPixels(twips.height())};
}

QRect Twips::toPixels(const QRect &twips)
{
    return toPixels(twips.x(), twips.y(), twips.width(), twips.height());
}

QRect Twips::toPixels(int left, int top, int width, int height)
{
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

int Twips::fromPixels(int pixels)
{
    return pixels * perPixel;
}
