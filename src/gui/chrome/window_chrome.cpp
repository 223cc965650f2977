/*
 * Turns a window into a frameless white one with its own border line, caption pictures and
 * dragging. WindowChrome is a child of the window and filters its events and those of the added
 * drag surfaces: a resize leads to layOut, and mouse events go through handleMouse to FormDrag,
 * which holds the grab from press to release. A CaptionPicture reports a mouse click or a
 * Pressable's press by the same clicked signal, which minimises the window or is passed on as
 * closePictureClicked. Without addDragSurface nothing drags, and without addCaptionPictures there
 * are no pictures to lay out.
 */
#include "gui/chrome/window_chrome.h"

#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/keyboard_access.h"
#include "gui/chrome/twips.h"

#include <QFontMetricsF>

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace
{
    constexpr int captionPictureTopTwips = 20;
    // The minimise picture's left edge stands this far left of the close picture's.
    constexpr int minimiseOffsetTwips = 585;

    // The border line is a child kept beneath every other control, so controls
    // over the edge hide it as they would hide a line in the background, while
    // the form's own painting cannot wipe it.
    class BorderLine final : public QWidget
    {
    public:
        explicit BorderLine(QWidget *window)
            : QWidget(window)
        {
            // This widget covers the whole window, so clicks must fall through it. childAt skips
            // it for the same reason; otherwise startsDrag would find a child at every point of
            // the window.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_NoSystemBackground);
            setFocusPolicy(Qt::NoFocus);
            setGeometry(window->rect());
            lower();
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            // Width 0 makes a cosmetic pen, one device pixel wide at any scale.
            painter.setPen(QPen(ChromePictures::borderColour(), 0));
            // A drawn outline takes one pixel more than the rectangle's width and height, so
            // without the -1 the right and bottom lines would fall outside the widget.
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    };

    // WindowActive is not among the tested bits, so gaining or losing activation does not matter
    // here.
    bool isNormalState(const QWidget *window)
    {
        return !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    }
}

bool FormDrag::StartFormDrag(QWidget *form, const QMouseEvent &press)
{
    // A new press drops a grab whose release never arrived.
    m_grabbed = false;
    if (!form || press.button() != Qt::LeftButton)
        return false;
    QWidget *window = form->window();
    // Where the compositor alone may place windows, it moves this one itself.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && window->windowHandle()
        && window->windowHandle()->startSystemMove())
        return true;
    // Not reached after a system move, so the moves and the release that follow one are not
    // handled here.
    m_grabbed = true;
    m_grabOnScreen = press.globalPosition().toPoint();
    // move() places the frame's corner, so the start is read from the frame as well.
    m_windowStart = window->frameGeometry().topLeft();
    return true;
}

bool FormDrag::TrackFormDrag(QWidget *form, const QMouseEvent &move)
{
    // Exactly the left button: while another is held with it the window stays put, but the grab is
    // kept.
    if (!m_grabbed || !form || move.buttons() != Qt::LeftButton)
        return false;
    moveBy(form, move.globalPosition().toPoint());
    return true;
}

bool FormDrag::EndFormDrag(QWidget *form, const QMouseEvent &release)
{
    if (!m_grabbed || release.button() != Qt::LeftButton)
        return false;
    m_grabbed = false;
    // Covers the stretch between the last move event and the release.
    if (form)
        moveBy(form, release.globalPosition().toPoint());
    return true;
}

void FormDrag::moveBy(QWidget *form, const QPoint &globalPos) const
{
    // Measured from the start of the drag, so skipped moves do not add up to an error: grabbed at
    // (100, 50) and now at (130, 45), a window that began at (400, 300) goes to (430, 295).
    form->window()->move(m_windowStart + (globalPos - m_grabOnScreen));
}

CaptionPicture::CaptionPicture(const QPixmap &glyph, QWidget *parent)
    : QWidget(parent)
    , m_glyph(glyph)
{
    setCursor(Qt::PointingHandCursor);
    // Pressable::make later changes this to Tab focus for the pictures of a WindowChrome.
    setFocusPolicy(Qt::NoFocus);
    resize(Twips::toPixels(ChromePictures::captionPictureTwips));
}

void CaptionPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawPixmap(0, 0, m_glyph);
    // Reached by the keyboard (a click gives no focus): a dotted outline.
    if (hasFocus() && m_keyboardFocus)
    {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CaptionPicture::focusInEvent(QFocusEvent *event)
{
    // Focus that comes back with the window's activation has another reason and so shows no
    // outline.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void CaptionPicture::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void CaptionPicture::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag, so pressing right while left is held cancels the
    // click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CaptionPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Letting go outside the picture cancels the click.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit clicked();
}

WindowChrome::WindowChrome(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_border(new BorderLine(window))
{
    // Changing the flags hides a window that is already shown, so the chrome should be made before
    // the window is shown.
    m_window->setWindowFlag(Qt::FramelessWindowHint);
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    m_window->installEventFilter(this);
    SetWindowIcon(m_window, u"AAA", false);
}

void WindowChrome::addDragSurface(QWidget *surface)
{
    if (!surface || m_surfaces.contains(surface))
        return;
    m_surfaces.append(surface);
    // Only the pointer is compared, as the widget part is already destroyed. Left in the list, it
    // could match a later widget at the same address.
    connect(surface, &QObject::destroyed, this, [this](QObject *gone) { m_surfaces.removeAll(gone); });
    if (surface != m_window)
        surface->installEventFilter(this);
}

void WindowChrome::addCaptionPictures(int closeInsetTwips)
{
    // A second call changes nothing, not even the inset.
    if (m_close)
        return;
    m_closeInsetTwips = closeInsetTwips;
    m_minimise = new CaptionPicture(ChromePictures::minimiseGlyph(), m_window);
    m_minimise->setObjectName(QStringLiteral("Picture41"));
    m_close = new CaptionPicture(ChromePictures::closeGlyph(), m_window);
    m_close->setObjectName(QStringLiteral("Picture40"));
    Pressable::make(m_minimise, QAccessible::Button, QStringLiteral("Minimise"), QStringLiteral("Minimises the window"),
                    [picture = m_minimise] { emit picture->clicked(); });
    Pressable::make(m_close, QAccessible::Button, QStringLiteral("Close"), QStringLiteral("Closes the window"),
                    [picture = m_close] { emit picture->clicked(); });
    connect(m_minimise, &CaptionPicture::clicked, this, &WindowChrome::minimise);
    connect(m_close, &CaptionPicture::clicked, this, &WindowChrome::closePictureClicked);
    // The new pictures have missed any earlier resize, so they are placed at once.
    layOut();
}

bool WindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type())
    {
    case QEvent::Resize:
        if (watched == m_window)
        {
            layOut();
            if (isNormalState(m_window))
                SetWindowIcon(m_window, u"AAA", false);
        }
        break;
    case QEvent::Show:
        // The window's first focus goes to its own controls, not to Minimise
        // (which comes first in the chain, being made first).
        if (watched == m_window && m_minimise && m_close)
        {
            QWidget *focused = m_window->focusWidget();
            // Focus already given to another control is left alone.
            if (!focused || focused == m_minimise || focused == m_close)
            {
                // The focus chain is a ring: when no control qualifies the loop ends back at the
                // window and the focus stays as it was.
                for (QWidget *next = m_window->nextInFocusChain(); next != m_window; next = next->nextInFocusChain())
                {
                    if (next != m_minimise && next != m_close && (next->focusPolicy() & Qt::TabFocus)
                        && next->isVisibleTo(m_window) && next->isEnabled())
                    {
                        next->setFocus(Qt::OtherFocusReason);
                        break;
                    }
                }
            }
        }
        break;
    case QEvent::WindowStateChange:
        // Restoring from minimised need not resize the window, but it sets the icon again.
        if (watched == m_window && isNormalState(m_window))
            SetWindowIcon(m_window, u"AAA", false);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // An event used for dragging stops here and does not reach the widget under the pointer.
        if (handleMouse(watched, static_cast<QMouseEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool WindowChrome::handleMouse(QObject *watched, QMouseEvent *event)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
        // StartFormDrag comes last because it changes the grab. Moves and releases skip the
        // takesInput test, so a drag under way can still end after the window is disabled.
        return takesInput(watched) && startsDrag(watched, *event) && m_drag.StartFormDrag(m_window, *event);
    case QEvent::MouseMove:
        return m_drag.TrackFormDrag(m_window, *event);
    case QEvent::MouseButtonRelease:
        return m_drag.EndFormDrag(m_window, *event);
    default:
        return false;
    }
}

bool WindowChrome::startsDrag(QObject *watched, const QMouseEvent &press) const
{
    // The window itself is filtered from the start, but it drags only once it has been added as a
    // surface.
    if (!m_surfaces.contains(watched))
        return false;
    // A press on another control reaches the window when that control ignores it.
    return watched != m_window || !m_window->childAt(press.position().toPoint());
}

void WindowChrome::layOut()
{
    m_border->setGeometry(m_window->rect());
    if (!m_close)
        return;
    // Counted in twips from the right edge: 400 pixels with an inset of 60 give 6000 - 60 - 590 =
    // 5350 for the close picture and 5350 - 585 = 4765 for the minimise picture.
    const int closeLeft = Twips::fromPixels(m_window->width()) - m_closeInsetTwips
                          - ChromePictures::captionPictureTwips.width();
    m_close->move(Twips::toPixels(QPoint(closeLeft, captionPictureTopTwips)));
    m_minimise->move(Twips::toPixels(QPoint(closeLeft - minimiseOffsetTwips, captionPictureTopTwips)));
}

void WindowChrome::minimise()
{
    // The other state bits are kept, so a maximised window is still marked maximised when it is
    // restored.
    m_window->setWindowState((m_window->windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
}

