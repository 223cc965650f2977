/*
 * Shows, replaces and closes a single desktop notice over D-Bus without waiting for replies. The
 * constructor subscribes to the service's signals and asks for its capabilities; a Notify is then
 * sent for each notice, and its reply brings the id that replacing, closing and matching signals
 * depend on. While that reply is outstanding, the newest content or a close is remembered, and
 * onShown carries it out.
 */
#include "core/telephony/desktop_notice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <utility>

namespace
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    const QString interface = QStringLiteral("org.freedesktop.Notifications");

    // Longer texts than a notice can show are the sender's, not the person's.
    constexpr qsizetype longestText = 256;
    constexpr qsizetype longestKey = 64;

    QDBusMessage methodCall(const QString &method)
    {
        return QDBusMessage::createMethodCall(service, path, interface, method);
    }
}

DesktopNotice::DesktopNotice(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // Signals only from the service's owner, never from any other sender.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    auto *reply = new QDBusPendingCallWatcher(m_bus.asyncCall(methodCall(QStringLiteral("GetCapabilities"))), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> answer = *call;
        if (answer.isValid())
            m_capabilities = answer.value().mid(0, 64);
        m_capabilitiesKnown = true;
    });
}

void DesktopNotice::show(const Content &content)
{
    if (!m_bus.isConnected())
        return;
    // A show after a close that still waits for the id withdraws that close; the new content then
    // replaces the pending notice.
    m_closeWhenShown = false;
    if (m_pending)
    {
        // Overwrites any content already waiting, so of several quick shows only the last is sent.
        m_next = content;
        return;
    }
    send(content);
}

void DesktopNotice::send(const Content &content)
{
    // Markup in a caller's name could fetch a picture or show a link: where the
    // service reads markup, the text is escaped (so is it before the service
    // has said whether it does).
    const bool markup = !m_capabilitiesKnown || m_capabilities.contains(QStringLiteral("body-markup"));
    // Cut before escaping, so that an entity such as "&amp;" is never split; the escaped text may
    // be longer than the limit.
    const QString body = content.body.left(longestText);
    QStringList actions;
    // Until the capabilities have arrived the list is empty, and a notice goes out without
    // buttons.
    if (m_capabilities.contains(QStringLiteral("actions")))
    {
        for (const Action &action : content.actions)
            actions << action.key << action.label;
    }
    QVariantMap hints;
    // The service expects urgency as a byte, hence the uchar; a plain int would travel as another
    // D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(content.urgent ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kalimbara"));
    QDBusMessage notify = methodCall(QStringLiteral("Notify"));
    // m_id names the notice to replace, 0 asks for a new one. The last argument is the timeout: 0
    // never expires, -1 leaves it to the service.
    notify << QStringLiteral("Kalimbara") << m_id << QStringLiteral("kalimbara") << content.summary.left(longestText)
           << (markup ? body.toHtmlEscaped() : body) << actions << hints << (content.urgent ? 0 : -1);
    m_pending = true;
    auto *reply = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, &DesktopNotice::onShown);
}

void DesktopNotice::onShown(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    m_pending = false;
    const QDBusPendingReply<uint> answer = *call;
    // A failed Notify leaves no id, so isShown turns false and the next show starts a new notice.
    m_id = answer.isValid() ? answer.value() : 0;
    if (m_closeWhenShown)
    {
        m_closeWhenShown = false;
        close();
    }
    else if (m_next)
    {
        // m_next is emptied before sending; left filled, it would be sent again after every reply.
        const Content next = *std::exchange(m_next, std::nullopt);
        send(next);
    }
}

void DesktopNotice::close()
{
    m_next.reset();
    // The id is unknown until the reply comes, so the close is put off to onShown.
    if (m_pending)
    {
        m_closeWhenShown = true;
        return;
    }
    if (m_id == 0)
        return;
    QDBusMessage closing = methodCall(QStringLiteral("CloseNotification"));
    // The id is cleared at once, so isShown is false straight away and a late signal for this
    // notice no longer matches.
    closing << std::exchange(m_id, 0u);
    m_bus.asyncCall(closing);
}

void DesktopNotice::onActionInvoked(uint id, const QString &key)
{
    // The signals also report other programs' notices, so the id must match; 0 means that none is
    // shown.
    if (id != 0 && id == m_id && key.size() <= longestKey)
        emit actionInvoked(key);
}

void DesktopNotice::onClosed(uint id, uint)
{
    // Dismissed by the person or expired: a later show makes a new one.
    if (id != 0 && id == m_id)
        m_id = 0;
}
