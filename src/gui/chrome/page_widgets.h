#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QSlider;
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
    // A page's button: raised light grey face, "Tahoma" 9 pt bold caption, at a
    // place in twips; a pointing hand while enabled, Return and Space press it.
    QPushButton *greyButton(const QString &caption, QWidget *page, int left, int top, int width, int height);
    // A level slider (vcSLIDER1, index 0 the speaker, 1 the microphone): 0 to
    // 100, no ticks, with its tip ("Speaker volume" / "Microphone volume") as
    // its accessible name, at a place in twips.
    QSlider *levelSlider(int index, QWidget *page, int left, int top, int width, int height);
    // The picture that shows which level a slider sets, with the slider's tip.
    QLabel *levelPicture(int index, QWidget *page, int left, int top, int width, int height);
    // A link the service does not offer yet: underlined and disabled.
    QLabel *disabledLink(const QString &text, QWidget *page, int left, int top);
}
