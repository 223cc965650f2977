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
    const auto cut = [](const QFont &font, const QWidget *label) {
        const QString text = label->property("text").toString().remove(u'&');
        return QFontMetrics(font).horizontalAdvance(text) > label->width() - 2;
    };
    QFont font = labels.first()->font();
    const QFontMetrics startMetrics(font);
    double room = 1;
    for (const QWidget *label : labels)
    {
        const int width = startMetrics.horizontalAdvance(label->property("text").toString().remove(u'&'));
        if (width > label->width() - 2)
            room = std::min(room, double(label->width() - 2) / width);
    }
    const double start = font.pointSizeF();
    font.setPointSizeF(largestFittingSize(start, 6, 0.25, room, [&](double size) {
        QFont tried = font;
        tried.setPointSizeF(size);
        return std::none_of(labels.begin(), labels.end(), [&](const QWidget *label) { return cut(tried, label); });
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
