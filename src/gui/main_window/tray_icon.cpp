#include "gui/main_window/tray_icon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "core/foundation/diagnostic_log.h"
#include "gui/chrome/chrome_pictures.h"

TrayIcon::TrayIcon(QWidget &window, const DiagnosticLog &log, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_log(log)
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->addAction(QStringLiteral("Show"), this, &TrayIcon::showRequested);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Exit"), this, &TrayIcon::exitRequested);
    m_trayLook.setInterval(10000);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::AddIcon(const QString &toolTip)
{
    m_tip = toolTip;
    m_wanted = true;
    watchTray();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
    {
        m_log.WriteLog(QStringLiteral("Problem While Adding Tray Icon (4031), no notification area on this desktop"));
        return;
    }
    followTray();
}

void TrayIcon::watchTray()
{
    if (m_trayWatch)
        return;
    // A status notifier host (the panels of KDE, XFCE, GNOME's extension...)
    // announces itself on the session bus.
    m_trayWatch = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                          QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange,
                                          this);
    connect(m_trayWatch, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayIcon::followTray);
    // An X11 tray (the older system tray protocol) says nothing Qt passes on
    // when it comes or goes: a look every few seconds, a round trip to the
    // display server and no more.
    connect(&m_trayLook, &QTimer::timeout, this, &TrayIcon::followTray);
    m_trayLook.start();
}

void TrayIcon::followTray()
{
    if (!m_wanted)
        return;
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_trayThere && sender() == &m_trayLook)
        return;
    m_trayThere = available;
    if (!available)
    {
        if (m_icon && m_icon->isVisible())
        {
            m_icon->hide();
            // No tray to bring it back from: the window is not left minimised.
            if (m_window.isMinimized())
                m_window.showNormal();
        }
        return;
    }
    if (!m_icon)
    {
        m_icon = new QSystemTrayIcon(ChromePictures::programIcon(), this);
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggleWindow();
        });
    }
    m_icon->setToolTip(toolTip());
    // Shown anew: a tray that just came learns of the icon.
    m_icon->hide();
    m_icon->show();
}

void TrayIcon::setAccountText(const QString &account, const QString &balance)
{
    m_account = account;
    m_balance = balance;
    refreshTip();
}

void TrayIcon::setStateText(const QString &text)
{
    m_stateText = text;
    refreshTip();
}

void TrayIcon::refreshTip()
{
    if (m_icon)
        m_icon->setToolTip(toolTip());
}

QString TrayIcon::toolTip() const
{
    // "KALIMBARA - 2001, 9.98 USD", then the line's state on a line of its
    // own; each line at most 64 characters, as the tip always kept.
    QString first = m_tip;
    QStringList parts;
    for (const QString &part : {m_account, m_balance})
    {
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    const QString account = parts.join(QStringLiteral(", "));
    if (!first.isEmpty() && !account.isEmpty())
        first += QStringLiteral(" - ") + account;
    if (m_stateText.isEmpty() || m_tip.isEmpty())
        return first.left(64);
    return first.left(64) + u'\n' + m_stateText.left(64);
}

void TrayIcon::remove()
{
    m_wanted = false;
    m_trayLook.stop();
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
