#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Where a window of this size goes: its top left, centred over the area
// (halves of a pixel to the top left), then moved inside the screen's usable
// area. A window larger than that area starts at the area's top left, so its
// caption pictures and its top edge stay reachable.
QPoint keptOnScreen(const QRect &centredOver, const QSize &size, const QRect &usable);
// Moves the window there: over the area given, else the middle of its screen
// (the owner's, else the primary one).
void placeWindow(QWidget *window, const QRect &centredOver = {}, const QScreen *screen = nullptr);
