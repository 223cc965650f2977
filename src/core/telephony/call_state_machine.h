#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <qcoro/qcorotask.h>

#include "core/telephony/call_clock.h"
#include "core/telephony/incoming_call.h"

class CallView;
class LoginWalk;
class ProgramState;
class VoiceEngine;

// The single place where calls change state: every engine event and the login
// walk's internal starts pass through ResponseDesc. The call clock, the
// incoming call's rules and the delayed last-call detail belong to it.
class CallStateMachine final
{
public:
    CallStateMachine(ProgramState &state, VoiceEngine &engine, CallView &view, LoginWalk &walk);
    Q_DISABLE_COPY_MOVE(CallStateMachine)

    void ResponseDesc(int intCode, int intCause);
    // Line events after the login go here too (the walk ignores them).
    void setLineEventsAfterLogin(std::function<void(int code, int cause)> handler)
    {
        m_lineAfterLogin = std::move(handler);
    }
    // True while the line has lost its server: a call that then ends without
    // a word from anyone ends because the server went.
    void setLineLost(std::function<bool()> lineLost) { m_lineLost = std::move(lineLost); }

    // The caller text of the call ringing here, as the engine gives it.
    QString RetrieveCallerid();
    // "Unable to contact server (4037),CAUSE_NETWORK_ERROR".
    static constexpr int lostServerCause = 10;
    // The status line after a call that rang out unanswered, before the caller.
    static constexpr QStringView missedCallStatus = u"Missed call from ";
    // "Name " from a display name, else the address's user part ("2001" from
    // <sip:2001@host> or sip:2001@host:5060), else unchanged.
    static QString shortCallerId(const QString &callerText);

    CallClock &clock() { return m_clock; }
    IncomingCall &incomingCall() { return m_incoming; }
    bool lastCallDetailDue() const { return m_lastCallTimer.isActive() || m_fetchingLastCall; }
    // BalUpdateTimer's work: the last call's detail and the balance, shown
    // when the request ends (the window goes on meanwhile).
    void showLastCall();

private:
    void onConnected();
    void onDisconnected(int cause);
    void onIncoming();
    QCoro::Task<void> fetchLastCall();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    CallView &m_view;
    LoginWalk &m_walk;
    CallClock m_clock;
    IncomingCall m_incoming;
    QTimer m_lastCallTimer; // BalUpdateTimer
    bool m_fetchingLastCall = false;
    std::function<void(int, int)> m_lineAfterLogin;
    std::function<bool()> m_lineLost;
};
