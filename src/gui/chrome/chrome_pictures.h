#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QStringView>

class QWidget;

// The pictures every window shares, drawn in code.
namespace ChromePictures
{
    QColor borderColour();
    // The box the minimise and close glyphs are drawn in, in twips.
    constexpr QSize captionPictureTwips(590, 320);
    // The minimise and close glyphs, in their caption picture boxes.
    QPixmap minimiseGlyph();
    QPixmap closeGlyph();
    // The brand logo at the size of the form's logo box.
    QPixmap brandLogo(const QSize &size);
    // The icon resource "AAA", at the small and large icon sizes.
    QIcon programIcon();
}

// Sets the window's icon from a named icon of the program ("AAA" is the only
// one); with alsoOwner the top-level owner gets it as well. An unknown name
// leaves the icons as they are.
void SetWindowIcon(QWidget *window, QStringView iconName, bool alsoOwner);
