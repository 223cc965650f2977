#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class DiagnosticLog;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The program's icon in the notification area after login: a left click
// minimises the main window or brings it back; its menu shows the window or
// asks to exit. A tray that comes later (the panel started after the
// program) gets the icon then, and one that goes takes it along.
class TrayIcon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    TrayIcon(QWidget &window, const DiagnosticLog &log, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Logs 4031 when the desktop has no tray yet, and adds the icon once one comes.
    void AddIcon(const QString &toolTip);
    // The account and its balance, and the line's state, after the tip AddIcon was given.
    void setAccountText(const QString &account, const QString &balance);
    void setStateText(const QString &text);
    QString toolTip() const;
    void remove();
    bool isShown() const;
    QMenu *menu() const { return m_menu.get(); }
    // How often the desktop is asked whether a tray is there (10 s); tests shorten it.
    void setTrayLookInterval(int ms) { m_trayLook.setInterval(ms); }

    // What a left click does.
    void toggleWindow();

signals:
    void showRequested();
    void exitRequested();

private slots:
    // A tray came or went: the icon follows.
    void followTray();

private:
    void watchTray();
    void refreshTip();

    QWidget &m_window;
    const DiagnosticLog &m_log;
    QSystemTrayIcon *m_icon = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QDBusServiceWatcher *m_trayWatch = nullptr;
    QTimer m_trayLook;
    bool m_wanted = false;
    bool m_trayThere = false;
    QString m_tip;
    QString m_account;
    QString m_balance;
    QString m_stateText;
};
