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
    m_tip = toolTip;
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
    m_icon->setToolTip(this->toolTip());
    m_icon->show();
}

void TrayIcon::setStateText(const QString &text)
{
    m_stateText = text;
    if (m_icon)
        m_icon->setToolTip(toolTip());
}

QString TrayIcon::toolTip() const
{
    // At most 64 characters, as the tip always kept.
    const QString tip = m_stateText.isEmpty() || m_tip.isEmpty() ? m_tip : m_tip + QStringLiteral(" - ") + m_stateText;
    return tip.left(64);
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
