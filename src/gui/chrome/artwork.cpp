/*
 * Paints green and white pictures with QPainter, working out each shape from the size the caller
 * asks for, while most pen widths, corner radii and dot sizes stay fixed in pixels. The background
 * goes straight through the caller's painter; the tab face and the icons are drawn on a new
 * transparent pixmap and returned by value. Nothing is kept between calls, so each call draws
 * again. A pixmap needs the running GUI application, so the picture functions cannot be called
 * before it exists.
 */
#include "gui/chrome/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/foundation/paths.h"

namespace
{
    const QColor green(0, 128, 0);
    const QColor paleGreen(214, 234, 214);

    QPixmap blank(QSize size)
    {
        // A new pixmap holds undefined pixels until it is filled; without the fill, whatever the
        // shapes leave uncovered would show as noise.
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        return pixmap;
    }
}

void Artwork::paintBackground(QPainter &painter, QSize size)
{
    // White covers the whole area first, because the gradient reaches only the top quarter and an
    // opaque widget must paint every pixel it has. At a height of 400 the band takes rows 0 to 99
    // and has faded to white where it ends, so no edge shows.
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QLinearGradient band(0, 0, 0, size.height() / 4);
    band.setColorAt(0, paleGreen);
    band.setColorAt(1, Qt::white);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 4), band);
}

QPixmap Artwork::tabFace(QSize size, bool selected)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape runs 4 pixels past the bottom of the pixmap, so the lower corners and bottom line
    // are clipped off and only the top corners look round. The half-pixel offset puts the
    // one-pixel outline on whole pixels.
    path.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() + 4), 4, 4);
    painter.setPen(QColor(150, 190, 150));
    painter.setBrush(selected ? QColor(Qt::white) : paleGreen);
    painter.drawPath(path);
    // Drawn after the outline, so that the 3-pixel stripe covers its top edge.
    if (selected)
        painter.fillRect(QRect(1, 0, size.width() - 2, 3), green);
    return pixmap;
}

QPixmap Artwork::shortcutIcon(Shortcut shortcut, QSize size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(green, 2));
    painter.setBrush(paleGreen);
    const QRectF box = QRectF(pixmap.rect()).adjusted(2, 2, -2, -2);
    switch (shortcut)
    {
    case Shortcut::DialPad:
        painter.drawRoundedRect(box, 3, 3);
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 3; ++column)
            {
                // Dividing by one more than the number of columns and rows leaves an equal margin
                // on both sides. At a size of 32 the box runs from 2 to 30, so the columns fall at
                // 9, 16 and 23.
                const QPointF centre(box.left() + box.width() * (column + 1) / 4.0,
                                     box.top() + box.height() * (row + 1) / 5.0);
                painter.setBrush(green);
                painter.drawEllipse(centre, 1.5, 1.5);
            }
        }
        break;
    case Shortcut::Sms:
        painter.drawRoundedRect(box.adjusted(0, 0, 0, -box.height() / 4), 4, 4);
        painter.drawLine(QPointF(box.left() + box.width() / 4, box.bottom() - box.height() / 4),
                         QPointF(box.left() + box.width() / 5, box.bottom()));
        break;
    case Shortcut::Contacts:
        painter.drawEllipse(QRectF(box.center().x() - box.width() / 6, box.top(), box.width() / 3, box.height() / 3));
        // Angles are in sixteenths of a degree, so this is the upper half of the ellipse. The
        // ellipse starts at mid-box and is as tall as the box, which puts its centre, and so the
        // flat edge of the shoulders, on the box's bottom.
        painter.drawPie(QRectF(box.left() + box.width() / 6, box.top() + box.height() / 2, box.width() * 2 / 3,
                               box.height()),
                        0, 180 * 16);
        break;
    case Shortcut::Funds:
        painter.drawEllipse(box);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), -1, QFont::Bold));
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("$"));
        break;
    case Shortcut::AudioWizard:
        painter.drawRect(QRectF(box.left(), box.center().y() - box.height() / 6, box.width() / 4, box.height() / 3));
        painter.drawPolygon(QPolygonF({QPointF(box.left() + box.width() / 4, box.center().y() - box.height() / 6),
                                       QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()),
                                       QPointF(box.left() + box.width() / 4, box.center().y() + box.height() / 6)}));
        // Starts at -60 degrees and sweeps 120, giving an arc centred on the right-hand side, in
        // front of the cone.
        painter.drawArc(QRectF(box.center().x() - box.width() / 6, box.top() + box.height() / 4, box.width() / 2,
                               box.height() / 2),
                        -60 * 16, 120 * 16);
        break;
    }
    return pixmap;
}

QPixmap Artwork::microphoneIcon(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line grows with the picture but never gets thinner than a pixel: 2 at a width of 24, 1
    // at 12 or less.
    painter.setPen(QPen(QColor(0, 128, 0), std::max(1.0, size.width() / 12.0)));
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    const double w = box.width(), h = box.height();
    // The capsule, its holder and the stand.
    painter.setBrush(QColor(0, 128, 0));
    painter.drawRoundedRect(QRectF(box.left() + w * 0.35, box.top(), w * 0.3, h * 0.55), w * 0.15, w * 0.15);
    painter.setBrush(Qt::NoBrush);
    // The lower half of an ellipse whose bottom is at 0.7 of the height, which is where the
    // stand's line begins; change one and the other must follow.
    painter.drawArc(QRectF(box.left() + w * 0.2, box.top() + h * 0.2, w * 0.6, h * 0.5), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(box.center().x(), box.top() + h * 0.7), QPointF(box.center().x(), box.bottom()));
    painter.drawLine(QPointF(box.left() + w * 0.3, box.bottom()), QPointF(box.right() - w * 0.3, box.bottom()));
    return pixmap;
}

QString Artwork::waitAnimationPath()
{
    return Paths::programDataPath(QStringLiteral("wait30.gif"));
}
