#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// What the main window's pages build their controls from.
namespace PageWidgets
{
    // A page's place on the main window, in pixels.
    QRect pageGeometry();
    // A page: white, no frame, named as the form names it ("fraTab3").
    void preparePage(QWidget *page, int tabIndex);
    // A label that shows its text as plain text, at a place in twips.
    QLabel *plainLabel(const QString &text, QWidget *parent, int left, int top, int width, int height);
    // A page's button: flat light grey face, "Tahoma" 9 pt bold caption, at a place in twips.
    QPushButton *greyButton(const QString &caption, QWidget *page, int left, int top, int width, int height);
    // A link the service does not offer yet: underlined and disabled.
    QLabel *disabledLink(const QString &text, QWidget *page, int left, int top);
}
