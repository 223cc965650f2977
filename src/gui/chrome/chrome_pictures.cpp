/*
 * Draws the caption glyphs and the program icon in code and hands out the brand logo. The glyphs
 * share a white pixmap scaled to the screen and one pen; the icon is built once and then taken
 * from the application by SetWindowIcon, which puts it on windows.
 */
#include "gui/chrome/chrome_pictures.h"

#include <QGuiApplication>
#include <QVariant>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "artwork/brand_logo.h"
#include "gui/chrome/twips.h"

namespace
{
    QColor brandColour()
    {
        return BrandArtwork::brandColour();
    }

    // Pictures are drawn at the screen's resolution so they stay sharp when
    // Qt scales the window.
    QPixmap blankPixmap(const QSize &size, const QColor &fill)
    {
        // Without an application the ratio is 1. At 1.5 a 20 by 20 picture gets 30 by 30 pixels,
        // while painters still work in 20 by 20 coordinates.
        const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(fill);
        return pixmap;
    }

    QPen glyphPen()
    {
        QPen pen(ChromePictures::borderColour(), 2);
        // A square cap lengthens the line by half the pen's width, here 1, at both ends.
        pen.setCapStyle(Qt::SquareCap);
        return pen;
    }
}

QColor ChromePictures::borderColour()
{
    return QColor(79, 79, 79);
}

QPixmap ChromePictures::minimiseGlyph()
{
    const QSize size = Twips::toPixels(ChromePictures::captionPictureTwips);
    QPixmap pixmap = blankPixmap(size, Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(glyphPen());
    // Sits 4 below the middle: in a picture 20 high the line is at 14.
    const int y = size.height() / 2 + 4;
    painter.drawLine(QPoint(size.width() / 2 - 5, y), QPoint(size.width() / 2 + 5, y));
    return pixmap;
}

QPixmap ChromePictures::closeGlyph()
{
    const QSize size = Twips::toPixels(ChromePictures::captionPictureTwips);
    QPixmap pixmap = blankPixmap(size, Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(glyphPen());
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    const qreal arm = 4.5;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    return pixmap;
}

QPixmap ChromePictures::brandLogo(const QSize &size)
{
    return BrandArtwork::brandLogo(size);
}

QIcon ChromePictures::programIcon()
{
    // Drawn once and kept with the application: every window shares it.
    static const char kept[] = "kalimbaraProgramIcon";
    // Kept as a property and not in a static variable, so the pixmaps do not outlive the
    // application. Without an application the icon is drawn anew at each call.
    if (qGuiApp && qGuiApp->property(kept).isValid())
        return qGuiApp->property(kept).value<QIcon>();
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64})
    {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandColour());
        painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
        painter.setBrush(Qt::white);
        // At side 48 a bar is 5.33 wide and the bars start at about 13.4, 22.5 and 31.6; the
        // middle one is 28.8 long, the outer ones 21.6.
        const qreal tine = side / 9.0;
        const qreal lengths[] = {0.45, 0.6, 0.45};
        for (int i = 0; i < 3; ++i)
            painter.drawRect(QRectF(side * 0.28 + i * tine * 1.7, side * 0.2, tine, side * lengths[i]));
        painter.end();
        icon.addPixmap(pixmap);
    }
    if (qGuiApp)
        qGuiApp->setProperty(kept, QVariant::fromValue(icon));
    return icon;
}

// Any other icon name, or a null window, is silently ignored.
void SetWindowIcon(QWidget *window, QStringView iconName, bool alsoOwner)
{
    if (!window || iconName != u"AAA")
        return;
    const QIcon icon = ChromePictures::programIcon();
    window = window->window();
    if (alsoOwner)
    {
        QWidget *owner = window;
        // Climbs from window to window up to the topmost owner; those in between keep their icons.
        while (owner->parentWidget())
            owner = owner->parentWidget()->window();
        if (owner != window)
            owner->setWindowIcon(icon);
    }
    window->setWindowIcon(icon);
}
