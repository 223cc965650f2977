#include "core/telephony/line_keeper.h"

#include <algorithm>

#include "core/engine/voice_engine.h"
#include "core/state/program_state.h"
#include "core/telephony/cause_text.h"
#include "core/telephony/login_walk.h"
#include "core/telephony/telephony_views.h"

const QString LineKeeper::lostStatus = QStringLiteral("Not connected to the server, reconnecting...");
const QString LineKeeper::dialRefused = QStringLiteral("Call Failed: Not connected to the server (4032)");

namespace
{
    // "Unable to contact server (4032)" and the like; a cause without a text
    // (a walk that ended on one) reads as a server that could not be reached.
    QString shortCause(int cause)
    {
        const QString summary = causeSummary(cause);
        return summary.isEmpty() ? causeSummary(LineCause::couldNotConnect) : summary;
    }
}

LineKeeper::LineKeeper(ProgramState &state, VoiceEngine &engine, LoginWalk &walk, CallView &view)
    : m_program(state)
    , m_engine(engine)
    , m_walk(walk)
    , m_view(view)
{
    m_retry.setSingleShot(true);
    // The walk's start waits on nothing, but it restarts the engine: never
    // inside the timer's own slot.
    connect(&m_retry, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { attempt(); }, Qt::QueuedConnection);
    });
    connect(&m_watch, &QTimer::timeout, &m_probe, &ServerProbe::probe);
    m_probe.setListener([this](ServerProbe::Answer answer) { onProbe(answer); });
    connect(&m_network, &NetworkWatch::changed, this, &LineKeeper::systemNetworkChanged);
    connect(&m_sleep, &SleepWatch::resumed, this, &LineKeeper::systemResumed);
}

LineKeeper::~LineKeeper() = default;

void LineKeeper::watchSystem()
{
    if (!m_network.start())
        m_program.log.WriteLog(QStringLiteral("Network changes are not followed: no netlink socket"));
    if (!m_sleep.start())
        m_program.log.WriteLog(QStringLiteral("Sleep and resume are not followed: no system bus"));
}

bool LineKeeper::callUnderWay() const
{
    return m_program.call.bLineBusy || m_program.call.bCallActive;
}

void LineKeeper::setState(LineState state, int cause)
{
    const bool changed = state != m_line || cause != m_lossCause;
    const LineState before = m_line;
    m_line = state;
    m_lossCause = cause;
    if (!changed)
        return;
    // The status line speaks of the line only while no call is under way.
    if (!callUnderWay())
    {
        if (state == LineState::Lost)
            m_view.setStatus(lostStatus);
        else if (state == LineState::Registered && before == LineState::Lost)
            m_view.setStatus(QStringLiteral("Ready..."));
    }
    emit stateChanged();
}

void LineKeeper::lineRegistered()
{
    const bool healed = m_line == LineState::Lost;
    m_keeping = true;
    m_attempting = false;
    m_walking = false;
    m_lastProbeRefused = false;
    m_retry.stop();
    m_nextDelayMs = m_timing.firstRetryMs;
    m_server = m_program.config.EncryptionServers.value(m_program.sip.intEncServerIndex);
    m_routeSource = ServerProbe::routeSource(m_server);
    if (healed)
        m_program.log.WriteLog(QStringLiteral("SIP registration restored"));
    setState(LineState::Registered);
    aimProbe();
}

void LineKeeper::aimProbe()
{
    // A name the engine resolves itself is not probed (the program makes no
    // lookup of its own); the engine's refreshes still tell.
    m_probe.aim(m_server);
    watchServer();
}

void LineKeeper::watchServer()
{
    if (m_probe.isAimed())
        m_watch.start(m_line == LineState::Lost ? m_timing.lostWatchMs : m_timing.watchMs);
    else
        m_watch.stop();
}

void LineKeeper::onLineEvent(int code, int cause)
{
    if (!m_keeping)
        return;
    switch (code)
    {
    case EngineEvent::registering:
        if (m_line == LineState::Registered)
            setState(LineState::Refreshing);
        break;
    case EngineEvent::registered:
        if (m_line == LineState::Lost || m_attempting)
            lineRegistered();
        else
            setState(LineState::Registered);
        break;
    case EngineEvent::registrationFailed:
        lose(cause);
        break;
    default:
        break;
    }
}

void LineKeeper::lose(int cause)
{
    if (m_line != LineState::Lost)
    {
        m_program.log.WriteLog(QStringLiteral("SIP registration lost, ") + shortCause(cause));
        m_nextDelayMs = m_timing.firstRetryMs;
        m_walkNext = false;
    }
    m_attempting = false;
    m_walking = false;
    setState(LineState::Lost, cause);
    watchServer();
    scheduleAttempt();
}

void LineKeeper::scheduleAttempt()
{
    if (!m_keeping || m_program.bExiting || m_attempting)
        return;
    m_retry.start(m_nextDelayMs);
    m_nextDelayMs = std::min(m_nextDelayMs * 2, m_timing.longestRetryMs);
}

void LineKeeper::attempt()
{
    if (!m_keeping || m_program.bExiting || m_line != LineState::Lost)
        return;
    m_retry.stop();
    m_attempting = true;
    m_attemptStarted.start();
    // The registration is renewed on the running engine first (nothing is
    // restarted, a call is kept); once that has failed, the login's walk, server
    // by server, on a fresh engine, and so on in turn. Never the walk during a call.
    if (callUnderWay() || !m_walkNext)
    {
        m_walking = false;
        m_walkNext = !callUnderWay();
        m_engine.refreshRegistration(m_program.sip.hLine);
        return;
    }
    m_walkNext = false;
    m_walking = true;
    m_walk.beginHeal([this](bool registered, int cause) { healEnded(registered, cause); });
}

void LineKeeper::healEnded(bool registered, int cause)
{
    if (!m_keeping)
        return;
    if (registered)
        lineRegistered();
    else
        lose(cause ? cause : m_lossCause);
}

void LineKeeper::onProbe(ServerProbe::Answer answer)
{
    if (!m_keeping)
        return;
    const bool refused = answer != ServerProbe::Answer::Open;
    const bool cameBack = m_lastProbeRefused && !refused;
    m_lastProbeRefused = refused;
    if (refused && m_line != LineState::Lost)
    {
        lose(answer == ServerProbe::Answer::Refused ? LineCause::couldNotConnect : LineCause::timeOut);
        return;
    }
    // The server's port is open again: an attempt now, not at the backoff's
    // next turn (an attempt still waiting on the dead port starts over).
    // A refusal slower than the probe's wait makes a port look open between
    // two refusals: an attempt is started over at most once a second.
    const bool attemptIsFresh = m_attempting && m_attemptStarted.isValid() && m_attemptStarted.elapsed() < 1000;
    if (cameBack && m_line == LineState::Lost && !attemptIsFresh)
    {
        m_program.log.WriteLog(QStringLiteral("SIP server answers again"));
        // A walk under way starts over; otherwise the registration is renewed.
        m_walkNext = m_walking;
        m_attempting = false;
        attempt();
    }
}

void LineKeeper::systemNetworkChanged()
{
    if (!m_keeping)
        return;
    const QString source = ServerProbe::routeSource(m_server);
    if (source == m_routeSource)
        return;
    m_routeSource = source;
    if (source.isEmpty())
    {
        // No way to the server at all (the cable out, the Wi-Fi gone): lost
        // now, not when the next refresh times out.
        m_program.log.WriteLog(QStringLiteral("Network changed, no way to the SIP server"));
        if (m_line != LineState::Lost)
            lose(LineCause::couldNotConnect);
        return;
    }
    m_program.log.WriteLog(QStringLiteral("Network changed, the way to the SIP server starts from ") + source);
    follow();
}

void LineKeeper::systemResumed()
{
    if (!m_keeping)
        return;
    m_program.log.WriteLog(QStringLiteral("System resumed, registering again"));
    m_routeSource = ServerProbe::routeSource(m_server);
    follow();
}

void LineKeeper::follow()
{
    // A fresh probe socket: the old one may be bound to the old address.
    aimProbe();
    if (m_line == LineState::Lost)
    {
        m_attempting = false;
        m_nextDelayMs = m_timing.firstRetryMs;
        attempt();
        return;
    }
    setState(LineState::Refreshing);
    m_engine.followNetworkChange(m_program.sip.hInst);
}

bool LineKeeper::dialAllowed()
{
    if (m_line != LineState::Lost)
        return true;
    // Once the refused dial has let the line go.
    if (!m_attempting)
        m_retry.start(0);
    return false;
}

void LineKeeper::stop()
{
    m_keeping = false;
    m_attempting = false;
    m_walking = false;
    m_retry.stop();
    m_watch.stop();
    m_network.stop();
    m_line = LineState::None;
}

QString LineKeeper::describe() const
{
    switch (m_line)
    {
    case LineState::None:
        return QStringLiteral("Not logged in");
    case LineState::Registered:
        return QStringLiteral("Connected to the server");
    case LineState::Refreshing:
        return QStringLiteral("Renewing the connection to the server");
    case LineState::Lost:
        return QStringLiteral("Not connected to the server: ") + shortCause(m_lossCause)
               + QStringLiteral(", reconnecting");
    }
    return {};
}
