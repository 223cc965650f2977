/*
 * Builds the progress line from the received byte count and the total size, choosing kilobytes or
 * megabytes for the received part.
 */
#include "core/upgrade/upgrade_progress.h"

#include <QLocale>
#include <cmath>

namespace
{
    QString twoDecimals(double value)
    {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(value, 'f', 2);
    }
}

QString upgradeProgressText(qint64 received, double sizeInMb)
{
    QString text;
    // 1048575 bytes still show as 1024 KB; one byte more switches to megabytes.
    if (received > 1048575)
        text = twoDecimals(double(received) / 1048576.0) + QStringLiteral(" MB Of ");
    else
        text = QString::number(qint64(std::nearbyint(double(received) / 1024.0))) + QStringLiteral(" KB Of ");
    return text + twoDecimals(sizeInMb) + QStringLiteral(" MB Downloaded");
}
