/*
 * Shows a small frameless window, waits on a single-shot timer, then checks and starts the
 * installer. The constructor builds the window and starts the timer; its timeout leads to
 * startInstaller(), which ends by closing the window, while a click on the close picture stops the
 * timer first. Both ways pass through closeEvent(), which emits ended(), the signal main() uses to
 * quit.
 */
#include "launcher/launcher_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include "artwork/brand_logo.h"
#include "launcher/installer_check.h"

namespace
{
    // 15 twips make a pixel at 96 dpi.
    int px(int twips)
    {
        // Adding 7 first rounds to the nearest pixel: 4255 twips (283.67) become 4262 / 15 = 284,
        // and 320 (21.33) become 327 / 15 = 21.
        return (twips + 7) / 15;
    }

    QPixmap glyph(bool close)
    {
        QPixmap pixmap(px(590), px(320));
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(64, 64, 64), 1.6));
        const QPointF centre(pixmap.width() / 2.0, pixmap.height() / 2.0);
        if (close)
        {
            painter.drawLine(centre + QPointF(-5, -5), centre + QPointF(5, 5));
            painter.drawLine(centre + QPointF(-5, 5), centre + QPointF(5, -5));
        }
        else
        {
            painter.drawLine(centre + QPointF(-5, 4), centre + QPointF(5, 4));
        }
        return pixmap;
    }
}

LauncherWindow::LauncherWindow(QString installer)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
    , m_installer(std::move(installer))
{
    setObjectName(QStringLiteral("frmLauncher"));
    setWindowTitle(QStringLiteral("Kalimbara"));
    setFixedSize(px(5445), px(1335));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setGeometry(px(120), px(120), px(1335), px(560));
    picture->setPixmap(BrandArtwork::brandLogo(picture->size()));

    auto *label = new QLabel(QStringLiteral("Initializing installation of upgrade..."), this);
    label->setObjectName(QStringLiteral("Label2"));
    label->setGeometry(px(165), px(840), px(4455), px(375));
    QFont bold(QStringLiteral("Tahoma"));
    // The fitting below takes at most 17 steps of 0.25, from 11.25 points down to the floor of 7.
    bold.setPointSizeF(11.25);
    bold.setBold(true);
    // A desktop without Tahoma gives a wider face: the caption shrinks to stay whole.
    while (QFontMetrics(bold).horizontalAdvance(label->text()) > label->width() && bold.pointSizeF() > 7)
        bold.setPointSizeF(bold.pointSizeF() - 0.25);
    label->setFont(bold);

    m_minimise = new QLabel(this);
    m_minimise->setObjectName(QStringLiteral("Picture41"));
    m_minimise->setGeometry(px(4255), px(20), px(590), px(320));
    m_minimise->setPixmap(glyph(false));
    m_minimise->setAccessibleName(QStringLiteral("Minimise"));
    m_close = new QLabel(this);
    m_close->setObjectName(QStringLiteral("Picture40"));
    m_close->setGeometry(px(4840), px(20), px(590), px(320));
    m_close->setPixmap(glyph(true));
    m_close->setAccessibleName(QStringLiteral("Close"));
    // The plain arrow over the caption pictures, as over any window's caption.
    for (QLabel *caption : {m_minimise, m_close})
    {
        caption->setCursor(Qt::ArrowCursor);
        // QLabel has no clicked signal, so eventFilter() watches for the release of the left
        // button.
        caption->installEventFilter(this);
    }

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_timer.setSingleShot(true);
    // Never early: a coarse timer may fire up to 5 % before its time, and the
    // program has these seconds to end.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(3000);
    connect(&m_timer, &QTimer::timeout, this, &LauncherWindow::startInstaller);
    m_timer.start();
}

void LauncherWindow::closeEvent(QCloseEvent *event)
{
    // Also covers a close that does not come from the close picture, so that the timer cannot
    // start the installer afterwards.
    m_timer.stop();
    QWidget::closeEvent(event);
    emit ended();
}

void LauncherWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(79, 79, 79));
    // A one-pixel outline reaches one pixel beyond the rectangle's size; without the shrinking,
    // the right and bottom lines would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool LauncherWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
    {
        if (watched == m_close)
        {
            // Nothing is started once the window has gone.
            m_timer.stop();
            close();
            return true;
        }
        if (watched == m_minimise)
        {
            showMinimized();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LauncherWindow::startInstaller()
{
    // Checked at the timeout and not in the constructor, so the verdict is on the file as it is
    // just before the start.
    QString problem = installerRefusal(m_installer);
    // An argument vector, no shell: a path with blanks stays one path.
    if (problem.isEmpty() && !QProcess::startDetached(m_installer, {QStringLiteral("/S")}))
        problem = QStringLiteral("the installer could not be started");
    // True means that the process was started, not that the installation succeeded.
    m_started = problem.isEmpty();
    hide();
    if (!problem.isEmpty())
    {
        const QString text = QStringLiteral("The upgrade could not be installed: %1.\n%2").arg(problem, m_installer);
        if (m_notice)
            m_notice(text);
        else
            QMessageBox::warning(nullptr, windowTitle(), text);
    }
    // Qt sends a close event to a hidden widget too, so ended() is still emitted after hide().
    close();
}
