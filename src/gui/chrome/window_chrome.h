#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringView>
#include <QWidget>

class QMouseEvent;
class QScreen;

// The forms' geometry is given in twips; 15 twips make one (logical) pixel at
// 96 dpi, and Qt scales logical pixels by the screen's device pixel ratio.
namespace Twips
{
    inline constexpr int perPixel = 15;

    // Rounded to the nearest pixel.
    int toPixels(int twips);
    int toPixels(double twips);
    QPoint toPixels(const QPoint &twips);
    QSize toPixels(const QSize &twips);
    // Left, top, width and height, each converted on its own, so a control's
    // size never depends on where it stands.
    QRect toPixels(const QRect &twips);
    QRect toPixels(int left, int top, int width, int height);

    int fromPixels(int pixels);
}

// The pictures every window shares, drawn in code.
namespace ChromePictures
{
    QColor borderColour();
    // The minimise and close glyphs, in their 590 x 320 twip picture boxes.
    QPixmap minimiseGlyph();
    QPixmap closeGlyph();
    // The brand logo at the size of the form's logo box.
    QPixmap brandLogo(const QSize &size);
    // The icon resource "AAA", at the small and large icon sizes.
    QIcon programIcon();
}

// Makes a label's text fit its fixed width by lowering the font size, for
// desktops that substitute a wider font for the designed one.
void fitTextToWidth(QWidget *label);
// The same for labels that belong together: one font for all of them, the
// largest at which each fits (they all start from the first one's font).
void fitTextsToWidths(const QList<QWidget *> &labels);

// Where a window of this size goes: its top left, centred over the area
// (halves of a pixel to the top left), then moved inside the screen's usable
// area. A window larger than that area starts at the area's top left, so its
// caption pictures and its top edge stay reachable.
QPoint keptOnScreen(const QRect &centredOver, const QSize &size, const QRect &usable);
// Moves the window there: over the area given, else the middle of its screen
// (the owner's, else the primary one).
void placeWindow(QWidget *window, const QRect &centredOver = {}, const QScreen *screen = nullptr);

// A font of the forms: "Tahoma" unless another family is named.
QFont formFont(double points, bool bold, bool underline = false, const char *family = "Tahoma");

// Sets the window's icon from a named icon of the program ("AAA" is the only
// one); with alsoOwner the top-level owner gets it as well. An unknown name
// leaves the icons as they are.
void SetWindowIcon(QWidget *window, QStringView iconName, bool alsoOwner);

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
