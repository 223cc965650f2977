/*
 * Paints the badge and the name into a pixmap of the size asked for. The badge and the first font
 * size follow from the height; the width left beside the badge then decides how far the name
 * shrinks.
 */
#include "artwork/brand_logo.h"

#include "artwork/fitting_size.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

QColor BrandArtwork::brandColour()
{
    return QColor(232, 106, 23);
}

QPixmap BrandArtwork::brandLogo(const QSize &size)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Allocated in device pixels but painted in logical ones: 200x50 at ratio 2 is a 400x100
    // pixmap, and the coordinates below still run to 200 and 50.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal badge = size.height() - 4;
    const QRectF badgeRect(2, 2, badge, badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brandColour());
    painter.drawEllipse(badgeRect);
    painter.setBrush(Qt::white);
    const qreal tine = badge / 9;
    const qreal lengths[] = {0.45, 0.6, 0.45};
    for (int i = 0; i < 3; ++i)
    {
        // At height 40 the badge is 36 and a tine 4 wide, so the tines start at 12.8, 19.2 and
        // 25.6.
        const qreal x = badgeRect.left() + badge * 0.3 + i * tine * 1.6;
        painter.drawRoundedRect(QRectF(x, badgeRect.top() + badge * 0.2, tine, badge * lengths[i]), tine / 2, tine / 2);
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(qMax(8, static_cast<int>(size.height() * 0.5)));
    const QRectF textRect(badgeRect.right() + 4, 0, size.width() - badgeRect.right() - 4, size.height());
    // The name always fits its box, whatever font the desktop substitutes.
    const QString name = QStringLiteral("Kalimbara");
    // Measured at the starting size: a box of 80 for a name 100 wide gives room 0.8, so from 20
    // pixels the search first tries 16.
    const qreal nameWidth = QFontMetricsF(font).horizontalAdvance(name);
    const int fitted = int(largestFittingSize(font.pixelSize(), 6, 1, textRect.width() / nameWidth, [&](double size) {
        QFont tried = font;
        tried.setPixelSize(int(size));
        return QFontMetricsF(tried).horizontalAdvance(name) <= textRect.width();
    }));
    font.setPixelSize(fitted);
    painter.setFont(font);
    painter.setPen(brandColour().darker(130));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    return pixmap;
}
