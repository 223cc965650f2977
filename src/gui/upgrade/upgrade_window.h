#pragma once

#include <QWidget>

class CaptionPicture;
class ProgramState;
class QLabel;
class QMovie;
class QProgressBar;
class UpgradeDownload;

// frmUpgrade: downloads the installer with its progress, then hands over to
// the launcher; on failure or cancel asks whether to go on without it (an
// optional upgrade) or says the program must end (a mandatory one).
class UpgradeWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpgradeWindow)

public:
    enum class Ending
    {
        LauncherStarted, // the program ends and leaves the installer to the launcher
        BackToLogin,     // the window hid itself; the login form is to show
        ProgramEnds,     // the main window, the login form and this window go
    };

    UpgradeWindow(ProgramState &state, bool mandatory, QWidget *parent = nullptr);
    ~UpgradeWindow() override;

    // The load: centred on the screen, the download starts.
    void begin();

    UpgradeDownload &download() const { return *m_download; }
    QLabel *progressLabel() const { return m_progressText; }
    QLabel *headingLabel() const { return m_heading; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *waitPicture() const { return m_wait; }
    CaptionPicture *closePicture() const;
    CaptionPicture *minimisePicture() const;
    QWidget *logo() const { return m_logo; }

signals:
    void ended(UpgradeWindow::Ending how);

protected:
    // The window manager's close cancels, as the close picture does.
    void closeEvent(QCloseEvent *event) override;

private:
    void showProgress(qint64 value, qint64 maximum, const QString &text);
    void showWaiting(bool waiting);
    void startLauncher();
    void askAfterFailure(const QString &code);
    void cancelDownload();
    void finish(Ending how);

    ProgramState &m_state;
    const bool m_mandatory;
    UpgradeDownload *m_download;
    class WindowChrome *m_chrome;
    QWidget *m_logo;        // Picture1
    QLabel *m_progressText; // lblProg
    QProgressBar *m_bar;    // pbResponse
    QLabel *m_wait;         // QProGIF1
    QMovie *m_waitMovie;
    QLabel *m_heading; // Label2
    bool m_asking = false;
    bool m_ended = false;
};
