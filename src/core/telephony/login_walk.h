#pragma once

#include <QString>
#include <functional>

class CallView;
class EventPump;
class LoginView;
class ProgramState;
class VoiceEngine;

// Logging in to the telephony service: the engine registers first with one
// encryption server after another (the handshake), then with one SIP server
// after another reached through the accepted encryption server as outbound
// proxy. Driven by the line events 21000 and 24000 that ResponseDesc hands on.
class LoginWalk final
{
public:
    LoginWalk(ProgramState &state, VoiceEngine &engine, EventPump &pump, LoginView &login, CallView &view);
    Q_DISABLE_COPY_MOVE(LoginWalk)

    // The state machine's entry: the walk feeds it 24000 with cause 44 to start
    // the registration phase.
    void setResponseDesc(std::function<void(int code, int cause)> responseDesc)
    {
        m_responseDesc = std::move(responseDesc);
    }

    // The login registered (not a heal): the line is kept from then on.
    void setLoggedIn(std::function<void()> loggedIn) { m_loggedIn = std::move(loggedIn); }

    // The login button's part: a new walk from the first encryption server.
    void beginLogin();
    // The same walk once the line was lost after a login: nothing is shown
    // on the login form; ended tells whether the line registered again, or
    // the cause that ended the walk.
    void beginHeal(std::function<void(bool registered, int cause)> ended);
    bool isHealing() const { return bool(m_healEnded); }
    void onLineEvent(int code, int cause);

    bool StartEncryptionHandshake(int i);
    bool StartSipRegistration(int j, int i);
    void SipShutdown();
    void SetEngineDebug();

private:
    void onRegistrationFailed(int cause);
    void onRegistered();
    void failForGood(int cause);
    // The walk ends without a registration: the login form is given back,
    // or a heal is told.
    void endUnregistered(const QString &message, int cause);
    void finishHeal(bool registered, int cause);
    // Starts an engine instance and configures it up to the line; false and the
    // failure logged when it does not start.
    bool startEngine(const QString &identity, const QString &proxy, const QString &codecs, int startFailure,
                     int stepFailure);
    bool failStep(int number, const QString &description);

    ProgramState &m_state;
    VoiceEngine &m_engine;
    EventPump &m_pump;
    LoginView &m_login;
    CallView &m_view;
    std::function<void(int, int)> m_responseDesc;
    std::function<void(bool, int)> m_healEnded;
    std::function<void()> m_loggedIn;
};
