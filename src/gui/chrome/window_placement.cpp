/*
 * Finds a top left that centres a window over a rectangle, then keeps it within a screen's usable
 * area, and moves the window there.
 */
#include "gui/chrome/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

QPoint keptOnScreen(const QRect &centredOver, const QSize &size, const QRect &usable)
{
    const auto start = [](int outerStart, int outerLength, int length, int usableStart, int usableLength) {
        // Floor differs from integer division when the window is the longer one: lengths 100 and
        // 103 give -2, not -1.
        const int centred = outerStart + static_cast<int>(std::floor((outerLength - length) / 2.0));
        const int last = usableStart + usableLength - length;
        // The max comes last: for a window longer than the usable length, last lies before
        // usableStart, and usableStart must win.
        return std::max(usableStart, std::min(centred, last));
    };
    return {start(centredOver.x(), centredOver.width(), size.width(), usable.x(), usable.width()),
            start(centredOver.y(), centredOver.height(), size.height(), usable.y(), usable.height())};
}

void placeWindow(QWidget *window, const QRect &centredOver, const QScreen *screen)
{
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect usable = screen->availableGeometry();
    window->move(keptOnScreen(centredOver.isEmpty() ? usable : centredOver, window->frameGeometry().size(), usable));
}
