/*
 * Lowers a font in small steps until the measured texts fit, and builds fonts from a size and
 * style.
 */
#include "gui/chrome/form_fonts.h"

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
    // The & that marks a shortcut key is not drawn, so it is not measured; two pixels stay spare.
    const auto cut = [](const QFont &font, const QWidget *label) {
        const QString text = label->property("text").toString().remove(u'&');
        return QFontMetrics(font).horizontalAdvance(text) > label->width() - 2;
    };
    QFont font = labels.first()->font();
    // Stops at 6 points even if a text is still too wide. A font sized in pixels reports -1 and is
    // not shrunk.
    while (font.pointSizeF() > 6
           && std::any_of(labels.begin(), labels.end(), [&](const QWidget *label) { return cut(font, label); }))
        font.setPointSizeF(font.pointSizeF() - 0.25);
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
