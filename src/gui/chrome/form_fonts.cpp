/*
 * Lowers the font of one or more labels until their texts fit, and builds the forms' fonts. For
 * each size tried the labels are all measured again, and the resulting font then goes to all of
 * them.
 */
#include "gui/chrome/form_fonts.h"

#include "artwork/fitting_size.h"

#include <QFontMetrics>
#include <QVariant>
#include <QWidget>
#include <algorithm>

void fitTextToWidth(QWidget *label)
{
    fitTextsToWidths({label});
}

void fitTextsToWidths(const QList<QWidget *> &labels)
{
    if (labels.isEmpty())
        return;
    // What share of its width each label's text may take at most, the
    // narrowest of them: 1 when every text fits.
    const auto room = [&labels](const QFont &font) {
        const QFontMetrics metrics(font);
        double share = 1;
        for (const QWidget *label : labels)
        {
            // The & marks the access key and is not drawn, so it must not be measured.
            const int width = metrics.horizontalAdvance(label->property("text").toString().remove(u'&'));
            // Two pixels stay free: a text 140 wide in a label 100 wide gives 98 / 140 = 0.7.
            if (width > label->width() - 2)
                share = std::min(share, double(label->width() - 2) / width);
        }
        return share;
    };
    QFont font = labels.first()->font();
    font.setPointSizeF(largestFittingSize(font.pointSizeF(), 6, 0.25, room(font), [&](double size) {
        QFont tried = font;
        tried.setPointSizeF(size);
        return room(tried) >= 1;
    }));
    for (QWidget *label : labels)
        label->setFont(font);
}

QFont formFont(double points, bool bold, bool underline, const char *family)
{
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}
