#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The forms' geometry is given in twips; 15 twips make one (logical) pixel at
// 96 dpi, and Qt scales logical pixels by the screen's device pixel ratio.
namespace Twips
{
    inline constexpr int perPixel = 15;

    // Rounded to the nearest pixel.
    int toPixels(int twips);
    int toPixels(double twips);
    QPoint toPixels(const QPoint &twips);
    QSize toPixels(const QSize &twips);
    // Left, top, width and height, each converted on its own, so a control's
    // size never depends on where it stands.
    QRect toPixels(const QRect &twips);
    QRect toPixels(int left, int top, int width, int height);

    int fromPixels(int pixels);
}
