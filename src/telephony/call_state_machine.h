#pragma once

#include <QString>

class CallView;
class LoginWalk;
class ProgramState;
class VoiceEngine;

// The single place where calls change state: every engine event and the login
// walk's internal starts pass through ResponseDesc.
class CallStateMachine final
{
public:
    CallStateMachine(ProgramState &state, VoiceEngine &engine, CallView &view, LoginWalk &walk);
    Q_DISABLE_COPY_MOVE(CallStateMachine)

    void ResponseDesc(int intCode, int intCause);

    // The caller text of the call ringing here, as the engine gives it.
    QString RetrieveCallerid();
    // "Name" from a display name, "sip:2001" from <sip:2001@host>, else unchanged.
    static QString ShortCallerId(const QString &callerText);

private:
    void onConnected();
    void onDisconnected(int cause);
    void onIncoming();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    CallView &m_view;
    LoginWalk &m_walk;
};
