#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

#include <QLabel>

// frmLauncher: "Initializing installation of upgrade..." for three seconds,
// long enough for the program to have ended, then the installer is started
// in its silent mode ("/S") and the launcher ends. The close picture within
// those seconds ends it without starting anything.
class LauncherWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LauncherWindow)

public:
    explicit LauncherWindow(QString installer);

    // How a refusal or a failed start is told; a message box unless a test
    // listens instead.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }
    void setDelay(int ms) { m_timer.setInterval(ms); }

    QWidget *closePicture() const { return m_close; }
    QWidget *minimisePicture() const { return m_minimise; }
    bool installerStarted() const { return m_started; }

signals:
    // The window has closed: the launcher's work is over.
    void ended();

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startInstaller();

    QString m_installer;
    QTimer m_timer; // Timer1
    QLabel *m_close = nullptr;
    QLabel *m_minimise = nullptr;
    std::function<void(const QString &)> m_notice;
    bool m_started = false;
};
