/*
 * Builds the small frameless window shown during the start: logo, loading text and a running wait
 * animation. All the work is in the constructor; the caller shows the window and deletes it when
 * the start moves on.
 */
#include "gui/startup/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScreen>

#include "gui/chrome/artwork.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Kalimbara"));
    setWindowIcon(ChromePictures::programIcon());
    auto *chrome = new WindowChrome(this);
    chrome->addDragSurface(this);
    // The white palette shows only because the background is filled automatically.
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    resize(Twips::toPixels(4170), Twips::toPixels(1230));

    auto *logo = new QLabel(this);
    logo->setPixmap(ChromePictures::brandLogo(QSize(Twips::toPixels(1455), Twips::toPixels(495))));
    logo->move(Twips::toPixels(150), Twips::toPixels(120));

    auto *text = new QLabel(QStringLiteral("Loading Please Wait ...."), this);
    text->setObjectName(QStringLiteral("lblLoading"));
    text->setStyleSheet(QStringLiteral("color: rgb(0,128,0); font-weight: bold;"));
    text->move(Twips::toPixels(150), Twips::toPixels(780));

    auto *wait = new QLabel(this);
    wait->setObjectName(QStringLiteral("QProGIF1"));
    // The window is the parent of the movie as well as of the labels, so deleting the splash also
    // ends the animation.
    m_wait = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    wait->setMovie(m_wait);
    wait->setGeometry(Twips::toPixels(3300), Twips::toPixels(360), 30, 30);
    m_wait->start();

    // With no primary screen the window is left unplaced rather than failing the start.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        placeWindow(this, {}, screen);
}
