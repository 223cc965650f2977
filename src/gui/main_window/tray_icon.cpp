#include "gui/main_window/tray_icon.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include "core/foundation/diagnostic_log.h"
#include "gui/chrome/window_chrome.h"

TrayIcon::TrayIcon(QWidget &window, const DiagnosticLog &log, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_log(log)
{
}

void TrayIcon::AddIcon(const QString &toolTip)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
    {
        m_log.WriteLog(QStringLiteral("Problem While Adding Tray Icon (4031), no notification area on this desktop"));
        return;
    }
    if (!m_icon)
    {
        m_icon = new QSystemTrayIcon(ChromePictures::programIcon(), this);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggleWindow();
        });
    }
    // The tip keeps at most 64 characters, as it always has.
    m_icon->setToolTip(toolTip.left(64));
    m_icon->show();
}

void TrayIcon::remove()
{
    if (m_icon)
        m_icon->hide();
}

bool TrayIcon::isShown() const
{
    return m_icon && m_icon->isVisible();
}

void TrayIcon::toggleWindow()
{
    if (m_window.isMinimized())
    {
        m_window.showNormal();
        m_window.raise();
        m_window.activateWindow();
    }
    else
    {
        m_window.showMinimized();
    }
}
