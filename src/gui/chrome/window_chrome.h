#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QMouseEvent;

// Moving a window with the mouse. The window follows the mouse directly (no
// outline: a desktop without a shared screen drawing cannot show one) by the
// mouse's displacement since the press, and only a left-button drag moves it.
// Positions are taken on the screen, because the pressed control moves with
// the window.
class FormDrag final
{
    Q_DISABLE_COPY_MOVE(FormDrag)

public:
    FormDrag() = default;

    // Each returns whether the event belonged to a drag.
    bool StartFormDrag(QWidget *form, const QMouseEvent &press);
    bool TrackFormDrag(QWidget *form, const QMouseEvent &move);
    bool EndFormDrag(QWidget *form, const QMouseEvent &release);

    bool isGrabbed() const { return m_grabbed; }

private:
    void moveBy(QWidget *form, const QPoint &globalPos) const;

    bool m_grabbed = false;
    QPoint m_grabOnScreen;
    QPoint m_windowStart;
};

// A small picture button of the window's top right corner: a click is a left
// press and release on it.
class CaptionPicture final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CaptionPicture)

public:
    CaptionPicture(const QPixmap &glyph, QWidget *parent);

    const QPixmap &glyph() const { return m_glyph; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_glyph;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
};

// What makes a form one of the program's borderless windows: white, without a
// system frame, the one-pixel border line, the program icon set again whenever
// the window is in its normal state after a resize or a restore, dragging by
// the chosen surfaces and, if asked, the minimise and close pictures.
// Made in the form's constructor, before the form is shown.
class WindowChrome final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowChrome)

public:
    explicit WindowChrome(QWidget *window);

    // A press on the surface starts a drag. The window itself stands for its
    // bare background; a press on one of its other controls does not drag.
    void addDragSurface(QWidget *surface);

    // The minimise picture ("Picture41") minimises the window; the close
    // picture ("Picture40") only signals, since each window closes its own way.
    // The close picture's right edge lies closeInsetTwips inside the window's.
    void addCaptionPictures(int closeInsetTwips = 15);
    CaptionPicture *minimisePicture() const { return m_minimise; }
    CaptionPicture *closePicture() const { return m_close; }

    QWidget *window() const { return m_window; }

signals:
    void closePictureClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleMouse(QObject *watched, QMouseEvent *event);
    bool startsDrag(QObject *watched, const QMouseEvent &press) const;
    void layOut();
    void minimise();

    QWidget *m_window;
    QWidget *m_border;
    QList<QObject *> m_surfaces;
    FormDrag m_drag;
    CaptionPicture *m_minimise = nullptr;
    CaptionPicture *m_close = nullptr;
    int m_closeInsetTwips = 15;
};
