/*
 * Shows the installer download and turns its result into one of three endings. The UpgradeDownload
 * signals drive the progress display, startLauncher() on success and askAfterFailure() on failure,
 * while the close picture and the window manager lead to cancelDownload(). Every ending passes
 * through finish(), which hides the window and emits ended(); what happens next is the receiver's
 * business. m_asking and m_ended keep a late signal or a second click from raising another
 * question while one is open or after the end.
 */
#include "gui/upgrade/upgrade_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>

#include "core/state/program_state.h"
#include "core/upgrade/installer_file.h"
#include "core/upgrade/upgrade_download.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/form_fonts.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

// Builds and connects everything but starts nothing; the download waits for begin(). It is a child
// of this window and is destroyed with it.
UpgradeWindow::UpgradeWindow(ProgramState &state, bool mandatory, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_state(state)
    , m_mandatory(mandatory)
    , m_download(new UpgradeDownload(state, this))
{
    setObjectName(QStringLiteral("frmUpgrade"));
    setWindowTitle(QStringLiteral("Upgrade"));
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    setFont(formFont(8.25, true, false, "Verdana"));
    setFixedSize(Twips::toPixels(QSize(5535, 2100)));

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setGeometry(Twips::toPixels(120, 120, 1335, 560));
    logo->setPixmap(ChromePictures::brandLogo(logo->size()));
    m_logo = logo;

    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("lblProg"));
    m_progressText->setGeometry(Twips::toPixels(120, 720, 2655, 255));
    m_progressText->setFont(formFont(8.25, false, false, "MS Sans Serif"));
    // Sized once for a long line, so the font does not change while it counts.
    m_progressText->setText(QStringLiteral("100.00 MB Of 100.00 MB Downloaded"));
    fitTextToWidth(m_progressText);
    m_progressText->clear();

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("pbResponse"));
    m_bar->setGeometry(Twips::toPixels(130, 1200, 5250, 255));
    m_bar->setTextVisible(false);
    // A starting range only: showProgress() replaces it with the download's own maximum.
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgb(191,191,191); border: none; }"
                                        "QProgressBar::chunk { background: rgb(83,157,68); }"));

    m_wait = new QLabel(this);
    m_wait->setObjectName(QStringLiteral("QProGIF1"));
    m_wait->setGeometry(Twips::toPixels(3360, 1540, 495, 495));
    m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    m_wait->setMovie(m_waitMovie);

    m_heading = new QLabel(QStringLiteral("Downloading Upgrade ..."), this);
    m_heading->setObjectName(QStringLiteral("Label2"));
    m_heading->setGeometry(Twips::toPixels(160, 1680, 3015, 375));
    m_heading->setFont(formFont(11.25, true));
    fitTextToWidth(m_heading);

    m_chrome = new WindowChrome(this);
    m_chrome->addDragSurface(this);
    m_chrome->addDragSurface(m_logo);
    m_chrome->addCaptionPictures();
    connect(m_chrome, &WindowChrome::closePictureClicked, this, &UpgradeWindow::cancelDownload);

    connect(m_download, &UpgradeDownload::waitingChanged, this, &UpgradeWindow::showWaiting);
    connect(m_download, &UpgradeDownload::progressChanged, this, &UpgradeWindow::showProgress);
    connect(m_download, &UpgradeDownload::succeeded, this, &UpgradeWindow::startLauncher);
    // The question waits in a loop of its own: it starts once the network's
    // slot has returned.
    connect(m_download, &UpgradeDownload::failed, this, &UpgradeWindow::askAfterFailure, Qt::QueuedConnection);
}

UpgradeWindow::~UpgradeWindow() = default;

CaptionPicture *UpgradeWindow::closePicture() const
{
    return m_chrome->closePicture();
}

CaptionPicture *UpgradeWindow::minimisePicture() const
{
    return m_chrome->minimisePicture();
}

// The window is reset and shown before the download starts, so its first signals find a visible
// window. Connect to ended() before calling this.
void UpgradeWindow::begin()
{
    showWaiting(true);
    m_bar->setValue(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        placeWindow(this, {}, screen);
    show();
    raise();
    activateWindow();
    m_download->start();
}

void UpgradeWindow::showWaiting(bool waiting)
{
    m_wait->setVisible(waiting);
    if (waiting)
        m_waitMovie->start();
    else
        m_waitMovie->stop();
}

// The range is set first because QProgressBar ignores a value outside it: 150 of 400 would be lost
// while the range is still 0 to 100. The bar counts in int, so both numbers have to fit one.
void UpgradeWindow::showProgress(qint64 value, qint64 maximum, const QString &text)
{
    m_bar->setRange(0, int(maximum));
    m_bar->setValue(int(value));
    m_progressText->setText(text);
}

void UpgradeWindow::startLauncher()
{
    // A launcher that starts ends the window at once. One that does not is treated like a failed
    // download, and the window stays open for the question.
    m_progressText->setText(QStringLiteral("Download completed."));
    // The launcher outlives the program: it waits, then runs the installer.
    if (!QProcess::startDetached(m_state.launcherFile, {}))
    {
        // Ending now would leave the subscriber waiting for an installer that
        // never runs: the download counts as failed.
        m_state.log.WriteLog(QStringLiteral("The launcher could not be started: ") + m_state.launcherFile);
        InstallerFile().remove();
        // Stored in the shared state, where the queued call below reads it when it runs. That call
        // is bound to this window, so it is dropped if the window is destroyed first.
        m_state.LastErrorCode = QStringLiteral("4444");
        // Asked once the network's slot has returned, as for any other failure.
        QMetaObject::invokeMethod(this, [this] { askAfterFailure(m_state.LastErrorCode); }, Qt::QueuedConnection);
        return;
    }
    finish(Ending::LauncherStarted);
}

// Both ways here are queued, so the call can arrive after the subscriber has cancelled or the
// window has ended; it is then ignored.
void UpgradeWindow::askAfterFailure(const QString &code)
{
    if (m_ended || m_asking)
        return;
    m_heading->clear();
    m_progressText->clear();
    // ShowMessage() runs a nested event loop in which clicks and signals still arrive. The flag
    // turns them away until the answer is in.
    m_asking = true;
    MessageAnswer answer = MessageAnswer::Closed;
    if (!m_mandatory)
    {
        m_state.log.WriteLog(QStringLiteral("-----------------------Optional Upgrade Failed (") + code
                             + QStringLiteral(") -----------------------"));
        answer = ShowMessage(QStringLiteral("Optional upgrade failed (") + code + QStringLiteral(") Continue?"), this,
                             false);
        m_asking = false;
        // Only an explicit No ends the program. Closing the question counts as going on, so it
        // leads back to the login like Yes.
        finish(answer == MessageAnswer::No ? Ending::ProgramEnds : Ending::BackToLogin);
        return;
    }
    m_state.log.WriteLog(QStringLiteral("-----------------------Mandatory Upgrade Failed (") + code
                         + QStringLiteral(") ----------------------"));
    answer = ShowMessage(QStringLiteral("Mandatory upgrade failed (") + code + QStringLiteral(") Please try again."),
                         this, true, QStringLiteral("Exit"));
    m_asking = false;
    // Closed without its button, the notice leaves the window as it is.
    if (answer != MessageAnswer::Closed)
        finish(Ending::ProgramEnds);
}

// The download is stopped before the question is asked, so no answer resumes it. Should the cancel
// itself raise failed(), that signal is queued and reaches askAfterFailure() with m_asking set,
// where it is dropped.
void UpgradeWindow::cancelDownload()
{
    if (m_ended || m_asking)
        return;
    m_download->cancel();
    showWaiting(false);
    m_asking = true;
    if (!m_mandatory)
    {
        m_state.log.WriteLog(QStringLiteral(
            "-----------------------Optional Upgrade Failed (5043),User Cancelled Download-------------------"));
        const MessageAnswer answer = ShowMessage(QStringLiteral("Optional upgrade cancelled. Continue?"), this, false);
        m_asking = false;
        finish(answer == MessageAnswer::No ? Ending::ProgramEnds : Ending::BackToLogin);
        return;
    }
    m_state.log.WriteLog(QStringLiteral(
        "-----------------------Mandatory Upgrade Failed (5043), User Cancelled Download-------------------"));
    const MessageAnswer answer = ShowMessage(QStringLiteral("Mandatory upgrade cancelled."), this, true,
                                             QStringLiteral("Exit"));
    m_asking = false;
    // If the notice is closed without its button, the window stays open with the download stopped.
    // m_asking is false again, so the next close brings the notice back.
    if (answer != MessageAnswer::Closed)
        finish(Ending::ProgramEnds);
}

// The flag is set before the signal because the receiver may close other windows or return to the
// login: a close event reaching this window meanwhile must not ask again. The window is only
// hidden, never deleted here.
void UpgradeWindow::finish(Ending how)
{
    m_ended = true;
    hide();
    emit ended(how);
}

// The close is refused in every case, since the window leaves the screen through finish() and its
// owner decides its lifetime. After the end a close event has no effect.
void UpgradeWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (!m_ended)
        cancelDownload();
}
