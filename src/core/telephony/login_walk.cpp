/*
 * Logs in, or restores a lost line, by reacting to engine line events one step at a time. A
 * failure event stops the engine and starts it again with the next server, and a success event
 * ends the current phase, so between steps the walk lives only in the indexes and flags of
 * SipSession. The handshake phase goes through the encryption servers; the registration phase then
 * tries pairs of SIP and encryption servers. Each phase is itself opened by a made-up failure
 * event sent through the handler given to setResponseDesc, which must be set beforehand or nothing
 * starts. The end is told to the login form, or to the heal's callback when one is set.
 */
#include "core/telephony/login_walk.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"
#include "core/telephony/cause_text.h"
#include "core/telephony/dial_actions.h"
#include "core/telephony/event_pump.h"
#include "core/telephony/host_resolver.h"
#include "core/telephony/telephony_views.h"
#include "core/engine/voice_engine.h"

namespace
{
    const QString handshakeFinished = QStringLiteral("--------------CHECKING ENCRYPTION SERVERS FINISHED-----------------");
    const QString handshakeFailed = QStringLiteral("--------------ENCRYPTION SERVER HANDSHAKE FAILED-----------------");
    const QString registrationFinished = QStringLiteral("--------------SIP REGISTRATION FINISHED-----------------");

    // The codecs of the registration phase.
    const QString registrationCodecs = QStringLiteral("g723 audio/telephone-event");
    constexpr int registerExpirySeconds = 300;

    // These two causes send the walk on to the next server; any other real failure cause ends it.
    bool mayRetryElsewhere(int cause)
    {
        return cause == LineCause::couldNotConnect || cause == LineCause::timeOut;
    }

    QString registrationFailedLine(int cause)
    {
        return QStringLiteral("--------------SIP REGISTRATION FAILED ") + CauseText(cause)
               + QStringLiteral("-----------------");
    }

    // The line's address: a user name with characters a SIP address cannot
    // carry as they are (a blank, "@", letters beyond ASCII) goes escaped, so
    // that the server hears it and answers, rather than the engine refusing
    // the address as if no server had answered.
    QString lineIdentity(const QString &user, const QString &server)
    {
        return escapeSipUser(user) + u'@' + server;
    }
}

LoginWalk::LoginWalk(ProgramState &state, VoiceEngine &engine, EventPump &pump, LoginView &login, CallView &view)
    : m_state(state)
    , m_engine(engine)
    , m_pump(pump)
    , m_login(login)
    , m_view(view)
{
}

// Dropping the heal callback turns a heal under way into a login: its callback is never called,
// and the result goes to the form. The first step runs as if a server had just failed, with a
// cause that marks the start.
void LoginWalk::beginLogin()
{
    m_healEnded = nullptr;
    m_state.sip.bLoginDone = false;
    m_state.sip.bHandshakePhase = true;
    if (m_responseDesc)
        m_responseDesc(EngineEvent::registrationFailed, LineCause::loginButton);
}

void LoginWalk::beginHeal(std::function<void(bool registered, int cause)> ended)
{
    // Calling this during a heal replaces the earlier callback without calling it; LineKeeper
    // relies on that to start a walk over when the server answers again.
    m_healEnded = std::move(ended);
    SipSession &sip = m_state.sip;
    // From the first pair, as the login: the lists keep the working servers first.
    sip.intEncServerIndex = 0;
    // A successful registration leaves both indexes where they stood, so they have to be reset
    // here.
    sip.intSipServerIndex = 0;
    sip.bLoginDone = false;
    sip.bHandshakePhase = true;
    if (m_responseDesc)
        m_responseDesc(EngineEvent::registrationFailed, LineCause::loginButton);
}

// A login uses only the message, a heal only the cause.
void LoginWalk::endUnregistered(const QString &message, int cause)
{
    if (!m_healEnded)
    {
        m_login.giveBackWithMessage(message);
        return;
    }
    finishHeal(false, cause);
}

void LoginWalk::finishHeal(bool registered, int cause)
{
    // A heal leaves the login done, whichever way its walk ended.
    m_state.sip.bLoginDone = true;
    // The member is emptied before the call, so isHealing() is already false inside the callback,
    // and a new heal begun from there is not wiped out afterwards. The explicit nullptr is needed
    // because a moved-from std::function has no specified state.
    const auto ended = std::move(m_healEnded);
    m_healEnded = nullptr;
    ended(registered, cause);
}

void LoginWalk::onLineEvent(int code, int cause)
{
    if (code == EngineEvent::registered)
        onRegistered();
    else if (code == EngineEvent::registrationFailed)
        onRegistrationFailed(cause);
}

void LoginWalk::onRegistrationFailed(int cause)
{
    SipSession &sip = m_state.sip;
    DiagnosticLog &log = m_state.log;
    // Once the walk is over, failures of the line are left to LineKeeper.
    if (sip.bLoginDone)
        return;
    if (cause == LineCause::loginButton)
        log.WriteLog(QStringLiteral("--------------CHECKING ENCRYPTION SERVERS STARTED-----------------"));
    if (cause == LineCause::registrationPhase)
        log.WriteLog(QStringLiteral("--------------SIP REGISTRATION STARTED-----------------"));

    const qsizetype encryptionCount = m_state.config.EncryptionServers.size();
    const qsizetype sipCount = m_state.config.SipServers.size();

    if (sip.bHandshakePhase)
    {
        QString message;
        int endCause = 0;
        // The sizes are signed, so an empty list gives 0 <= -1 and falls to the else branch
        // instead of starting anything.
        if ((mayRetryElsewhere(cause) || cause == LineCause::loginButton) && sip.intEncServerIndex <= encryptionCount - 1)
        {
            if (cause != LineCause::loginButton)
                log.WriteLog(handshakeFailed);
            SipShutdown();
            if (StartEncryptionHandshake(sip.intEncServerIndex))
            {
                // Raised only after a successful start, so during the handshake the index is one
                // ahead of the server being tried. onRegistered subtracts one for that reason.
                ++sip.intEncServerIndex;
                return;
            }
            // A start that fails locally ends the walk; the remaining servers are not tried.
            // LastErrorCode was set by failStep just before.
            sip.bLoginDone = true;
            message = QStringLiteral("Login Failed: Unable to contact server (") + m_state.LastErrorCode + u')';
            endCause = LineCause::couldNotConnect;
        }
        else
        {
            log.WriteLog(handshakeFailed);
            log.WriteLog(handshakeFinished);
            log.WriteLog(QStringLiteral("Encryption Server Handshake Failed. ") + CauseText(LineCause::handshakeFailed));
            sip.bLoginDone = true;
            message = QStringLiteral("Login Failed ") + CauseText(LineCause::handshakeFailed);
            // A heal gets the last server's cause only if it is a connection failure or a timeout.
            // Any other, including the start marker when the list is empty, becomes
            // couldNotConnect.
            endCause = mayRetryElsewhere(cause) ? cause : LineCause::couldNotConnect;
        }
        sip.intSipServerIndex = 0;
        sip.intEncServerIndex = 0;
        sip.bHandshakePhase = false;
        endUnregistered(message, endCause);
        return;
    }

    if (!mayRetryElsewhere(cause) && cause != LineCause::registrationPhase)
        return failForGood(cause);
    // Tries every SIP server through one encryption server before moving to the next. With two of
    // each, the pairs (SIP, encryption) run 0/0, 1/0, 0/1, 1/1; then the encryption index reaches
    // 2 and the walk fails. The loop itself repeats only to step to the next encryption server, so
    // an empty SIP list runs straight through to failForGood.
    for (;;)
    {
        if (sip.intEncServerIndex > encryptionCount - 1)
            return failForGood(cause);
        if (sip.intSipServerIndex <= sipCount - 1)
        {
            if (cause != LineCause::registrationPhase)
                log.WriteLog(registrationFailedLine(cause));
            SipShutdown();
            if (StartSipRegistration(sip.intSipServerIndex, sip.intEncServerIndex))
            {
                // Only the SIP index moves ahead. The encryption index stays on the server in use,
                // because LineKeeper::lineRegistered reads it to learn which address to probe.
                ++sip.intSipServerIndex;
                return;
            }
            sip.intSipServerIndex = 0;
            sip.intEncServerIndex = 0;
            endUnregistered(QStringLiteral("Login Failed: Unable to contact server (") + m_state.LastErrorCode + u')',
                            LineCause::couldNotConnect);
            return;
        }
        sip.intSipServerIndex = 0;
        ++sip.intEncServerIndex;
    }
}

void LoginWalk::failForGood(int cause)
{
    SipSession &sip = m_state.sip;
    sip.bLoginDone = true;
    m_state.log.WriteLog(registrationFailedLine(cause));
    m_state.log.WriteLog(registrationFinished);
    sip.intSipServerIndex = 0;
    sip.intEncServerIndex = 0;
    endUnregistered(QStringLiteral("Login Failed ") + CauseText(cause), cause);
}

void LoginWalk::onRegistered()
{
    SipSession &sip = m_state.sip;
    DiagnosticLog &log = m_state.log;
    if (sip.bHandshakePhase)
    {
        log.WriteLog(QStringLiteral("--------------ENCRYPTION SERVER HANDSHAKE SUCCESSFUL-----------------"));
        log.WriteLog(handshakeFinished);
        const QStringList &servers = m_state.config.EncryptionServers;
        // If server 0 timed out and server 1 answered, the index stands at 2 and the accepted
        // server is 1.
        const int accepted = sip.intEncServerIndex - 1;
        if (accepted >= 0 && accepted < servers.size())
            RotateServerList(m_state, QStringLiteral("ENCRYPTION"), servers[accepted]);
        sip.intEncServerIndex = 0;
        sip.intSipServerIndex = 0;
        // Cleared before the event is sent, since onRegistrationFailed chooses its phase by this
        // flag and would otherwise start another handshake.
        sip.bHandshakePhase = false;
        if (m_responseDesc)
            m_responseDesc(EngineEvent::registrationFailed, LineCause::registrationPhase);
        return;
    }
    if (sip.bLoginDone)
        return;
    log.WriteLog(QStringLiteral("--------------SIP REGISTRATION SUCCESSFUL-----------------"));
    log.WriteLog(registrationFinished);
    sip.bRegistered = true;
    // A heal stops here: the login form, the logged-in view and the m_loggedIn callback are left
    // alone, and LineKeeper hears of it through its own callback.
    if (m_healEnded)
        return finishHeal(true, 0);
    m_view.showLoggedIn(m_state.settings.UserId);
    sip.bLoginDone = true;
    if (m_loggedIn)
        m_loggedIn();
    m_login.hideWaitAnimation();
    m_login.completeLogin();
}

// Records the number for the login message and takes down whatever part of the engine was started.
// The result is always false, so callers can return it directly.
bool LoginWalk::failStep(int number, const QString &description)
{
    const bool handshake = number == 4022 || number == 4023;
    m_state.LastErrorCode = QString::number(number);
    m_state.log.WriteLog((handshake ? QStringLiteral("Error During Encryption Server Handshake (")
                                    : QStringLiteral("Error During SIP Registration ("))
                         + m_state.LastErrorCode + QStringLiteral("), ") + description);
    m_state.log.WriteLog(handshake ? handshakeFinished : registrationFinished);
    SipShutdown();
    return false;
}

// True means only that registration was requested; whether the server accepts arrives later as a
// line event. A missing instance is reported with startFailure, a missing line with stepFailure.
bool LoginWalk::startEngine(const QString &identity, const QString &proxy, const QString &codecs, int startFailure,
                            int stepFailure)
{
    SipSession &sip = m_state.sip;
    const Settings &settings = m_state.settings;
    const QString key = m_state.service.value(QString::fromLatin1(ServiceValue::encryptionKey));
    const QString initialisationValue = m_state.service.value(QString::fromLatin1(ServiceValue::encryptionIv));

    m_engine.sipxInitialize(sip.hInst, settings.ClientPort, settings.ClientPort, -1, settings.RtpPortStart, 1,
                            identity, QString(), false, QString(), QString(), key);
    m_engine.sipxInitializeEncryption(initialisationValue, 16);
    if (sip.hInst == 0)
        return failStep(startFailure, QStringLiteral("SIP could not be initialized"));

    SetEngineDebug();
    m_engine.ExecuteCallback(sip.hInst);
    m_engine.sipxConfigSetUserAgentName(sip.hInst, m_state.identity.UserAgent, false);
    // The handshake passes no codecs and leaves the engine's selection as it is.
    if (!codecs.isEmpty())
        m_engine.sipxConfigSetAudioCodecByName(sip.hInst, codecs);
    m_engine.sipxConfigEnableSipDateHeader(sip.hInst, false);
    m_engine.sipxConfigDisableIce(sip.hInst);
    m_engine.sipxConfigSetOutboundProxy(sip.hInst, proxy);
    m_engine.sipxConfigEnableRport(sip.hInst, true);
    m_engine.sipxLineAdd(sip.hInst, identity, sip.hLine, 0);
    if (sip.hLine == 0)
        return failStep(stepFailure, QStringLiteral("The line could not be added"));
    // SipShutdown stopped the pump, so each new engine needs it started again.
    m_pump.start();
    // Everything after the first "@": "user@host:5060" gives "host:5060". An unescaped "@" in the
    // user name would shift the split.
    const QString realm = identity.section(u'@', 1);
    m_engine.sipxLineAddCredential(sip.hLine, settings.UserId, settings.Password, realm);
    m_engine.sipxConfigEnableSipShortNames(sip.hInst, false);
    m_engine.sipxConfigSetRegisterExpiration(sip.hInst, registerExpirySeconds);
    m_engine.sipxLineRegister(sip.hLine, true);
    return true;
}

bool LoginWalk::StartEncryptionHandshake(int i)
{
    QStringList &servers = m_state.config.EncryptionServers;
    DiagnosticLog &log = m_state.log;
    log.WriteLog(QStringLiteral("--------------ENCRYPTION SERVER HANDSHAKE STARTED-----------------"));
    if (i < 0 || i >= servers.size())
        return failStep(4022, QStringLiteral("No encryption server %1").arg(i));
    log.WriteLog(QStringLiteral("Encryption Server Name = ") + servers[i]);
    const std::optional<QString> resolved = ResolveServerAddress(servers[i]);
    if (!resolved)
        return failStep(4022, QStringLiteral("Server entry without a port: ") + servers[i]);
    // Written back into the shared list, so the registration phase and LineKeeper work with the
    // resolved entry.
    servers[i] = *resolved;
    log.WriteLog(QStringLiteral("Encryption Server IP = ") + servers[i]);
    const QString server = servers[i];
    return startEngine(lineIdentity(m_state.settings.UserId, server), server, QString(), 4023, 4022);
}

// Note the order: j is the SIP server, which forms the line's identity, and i the encryption
// server, which becomes the outbound proxy.
bool LoginWalk::StartSipRegistration(int j, int i)
{
    QStringList &encryption = m_state.config.EncryptionServers;
    const QStringList &sipServers = m_state.config.SipServers;
    DiagnosticLog &log = m_state.log;
    log.WriteLog(QStringLiteral("--------------TRYING SIP SERVER/ENCRYPTION SERVER-----------------"));
    if (j < 0 || j >= sipServers.size() || i < 0 || i >= encryption.size())
        return failStep(4024, QStringLiteral("No server pair %1/%2").arg(j).arg(i));
    log.WriteLog(QStringLiteral("SIP Server IP = ") + sipServers[j]);
    log.WriteLog(QStringLiteral("Encryption Server IP = ") + encryption[i]);
    log.WriteLog(QStringLiteral("Client Port = ") + QString::number(m_state.settings.ClientPort));
    // Resolved here too, because the handshake stops at the first server that accepts and may
    // never have reached this entry.
    const std::optional<QString> resolved = ResolveServerAddress(encryption[i]);
    if (!resolved)
        return failStep(4024, QStringLiteral("Server entry without a port: ") + encryption[i]);
    encryption[i] = *resolved;
    return startEngine(lineIdentity(m_state.settings.UserId, sipServers[j]), encryption[i], registrationCodecs, 4025,
                       4024);
}

// Goes from the call and the line down to the instance that holds them. It ends a call in
// progress, which is why LineKeeper::attempt does not start a walk during one.
void LoginWalk::SipShutdown()
{
    m_pump.stop();
    SipSession &sip = m_state.sip;
    if (sip.hInst == 0)
        return;
    m_engine.sipxCallDestroy(m_state.call.hCall);
    m_engine.sipxLineRegister(sip.hLine, false);
    m_engine.sipxLineRemove(sip.hLine);
    m_engine.RemoveCallback(sip.hInst);
    m_engine.sipxUnInitialize(sip.hInst, false);
}

void LoginWalk::SetEngineDebug()
{
    if (m_state.settings.Debug == u"1")
        m_engine.sipxSetDebugOn(1);
}
