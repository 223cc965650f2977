#pragma once

#include <QObject>
#include <functional>

#include "core/telephony/incoming_call.h"

class DesktopNotice;

// An incoming call reaches the person whose window is not in front: a notice
// on the desktop names the caller and offers Accept and Reject (the same rules
// as the window's buttons); it goes when the call is answered or refused, and
// says "Missed call" when nobody answered.
class IncomingNotice final : public QObject, public IncomingCallWatcher
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IncomingNotice)

public:
    // attended: the person is at the program's window now (it is the active
    // one). bringForward: the notice itself was clicked.
    IncomingNotice(IncomingCall &call, DesktopNotice &notice, std::function<bool()> attended,
                   std::function<void()> bringForward, QObject *parent = nullptr);

    void ringing(const QString &caller) override;
    void settled() override;
    void missed(const QString &caller) override;
    void missedWhileBusy(const QString &caller) override;

private:
    void showMissed(const QString &caller);
    void onAction(const QString &key);

    IncomingCall &m_call;
    DesktopNotice &m_notice;
    std::function<bool()> m_attended;
    std::function<void()> m_bringForward;
    bool m_ringingShown = false;
};
