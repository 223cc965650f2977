#include "core/telephony/incoming_notice.h"

#include "core/telephony/desktop_notice.h"

IncomingNotice::IncomingNotice(IncomingCall &call, DesktopNotice &notice, std::function<bool()> attended,
                               std::function<void()> bringForward, QObject *parent)
    : QObject(parent)
    , m_call(call)
    , m_notice(notice)
    , m_attended(std::move(attended))
    , m_bringForward(std::move(bringForward))
{
    connect(&m_notice, &DesktopNotice::actionInvoked, this, &IncomingNotice::onAction);
}

void IncomingNotice::ringing(const QString &caller)
{
    m_ringingShown = !m_attended();
    if (!m_ringingShown)
        return;
    m_notice.show({.summary = QStringLiteral("Incoming call"),
                   .body = QStringLiteral("From ") + caller,
                   .actions = {{QStringLiteral("accept"), QStringLiteral("Accept")},
                               {QStringLiteral("reject"), QStringLiteral("Reject")},
                               {QStringLiteral("default"), QStringLiteral("Show")}},
                   .urgent = true});
}

void IncomingNotice::settled()
{
    if (std::exchange(m_ringingShown, false))
        m_notice.close();
}

void IncomingNotice::missed(const QString &caller)
{
    // Whoever was not at the window when it rang, or is not now, learns of it.
    if (!std::exchange(m_ringingShown, false) && m_attended())
        return;
    showMissed(caller);
}

void IncomingNotice::missedWhileBusy(const QString &caller)
{
    // The status line is the call's: the notice is the only sign of it, unless
    // it is already ringing for an earlier caller.
    if (!m_ringingShown)
        showMissed(caller);
}

void IncomingNotice::showMissed(const QString &caller)
{
    m_notice.show({.summary = QStringLiteral("Missed call"),
                   .body = QStringLiteral("From ") + caller,
                   .actions = {{QStringLiteral("default"), QStringLiteral("Show")}},
                   .urgent = false});
}

void IncomingNotice::onAction(const QString &key)
{
    // The call's own rules decide: an action after the call went does nothing.
    if (key == u"accept")
        m_call.accept();
    else if (key == u"reject")
        m_call.reject();
    else if (key == u"default" && m_bringForward)
        m_bringForward();
}
