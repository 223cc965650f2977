#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

// The brand's one drawing, built into the program and into the launcher so
// that both show the same picture.
namespace BrandArtwork
{
    QColor brandColour();
    // The round badge with the tines of a kalimba, then the name, on white.
    QPixmap brandLogo(const QSize &size);
}
