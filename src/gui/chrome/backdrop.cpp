#include "gui/chrome/backdrop.h"

#include <QPainter>

#include "gui/chrome/artwork.h"

Backdrop::Backdrop(QWidget *parent)
    : QWidget(parent)
{
    // Opaque: what lies behind it need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Backdrop::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Artwork::paintBackground(painter, size());
}
