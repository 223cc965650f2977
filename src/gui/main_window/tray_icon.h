#pragma once

#include <QObject>
#include <QString>
#include <functional>

class DiagnosticLog;
class QSystemTrayIcon;
class QWidget;

// The program's icon in the notification area after login: a left click
// minimises the main window or brings it back.
class TrayIcon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    TrayIcon(QWidget &window, const DiagnosticLog &log, QObject *parent = nullptr);

    // Logs 4031 and leaves the program without an icon when the desktop has no tray.
    void AddIcon(const QString &toolTip);
    // The line's state, after the tip AddIcon was given.
    void setStateText(const QString &text);
    QString toolTip() const;
    void remove();
    bool isShown() const;

    // What a left click does.
    void toggleWindow();

private:
    QWidget &m_window;
    const DiagnosticLog &m_log;
    QSystemTrayIcon *m_icon = nullptr;
    QString m_tip;
    QString m_stateText;
};
