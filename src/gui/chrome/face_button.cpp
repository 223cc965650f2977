/*
 * Paints the whole button from its Look, where isDown() chooses between the resting and the
 * pressed colours.
 */
#include "gui/chrome/face_button.h"

#include <QPainter>

FaceButton::FaceButton(const QString &caption, const Look &look, QWidget *parent)
    : QPushButton(caption, parent)
    , m_look(look)
{
}

void FaceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool down = isDown();
    if (m_look.radius > 0)
        painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_look.border.isValid() ? QPen(m_look.border, 1) : QPen(Qt::NoPen));
    painter.setBrush(down ? m_look.pressedFace : m_look.face);
    // A one-pixel line straddles its path, so half a pixel inwards it fills whole pixels: a width
    // of 60 runs from 0.5 to 59.5.
    const qreal inset = m_look.border.isValid() ? 0.5 : 0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_look.radius, m_look.radius);
    painter.setPen(down ? m_look.pressedCaption : m_look.caption);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
