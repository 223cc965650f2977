#pragma once

#include <QColor>
#include <QPushButton>

// A push button that paints its own flat face: one colour, another while it
// is held down, an optional one-pixel border and rounded corners, its caption
// centred. The call page's keys and its dial and hang-up buttons are the
// program's most painted buttons: drawn here they need no style sheet, which
// Qt parses for each widget that has one and consults on each of its paints.
class FaceButton final : public QPushButton
{
public:
    struct Look
    {
        QColor face;
        QColor pressedFace;
        QColor caption;
        QColor pressedCaption;
        QColor border; // invalid: none
        qreal radius = 0;
    };

    FaceButton(const QString &caption, const Look &look, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
