/*
 * Runs an incoming call from its first ring until it is answered, refused or missed. Two timers
 * start and stop together: one repeats the ringing sound, the other counts the steps to a missed
 * call, and its being active is what isRinging() reports. Every ending stops both, and an optional
 * watcher is told the outcome.
 */
#include "core/telephony/incoming_call.h"

#include "core/engine/voice_engine.h"
#include "core/state/program_state.h"
#include "core/telephony/telephony_views.h"

IncomingCall::IncomingCall(ProgramState &state, VoiceEngine &engine, CallView &view)
    : m_state(state)
    , m_engine(engine)
    , m_view(view)
{
    setTimings(ringIntervalMs, 1000);
    QObject::connect(&m_sound, &QTimer::timeout, [this] { m_view.playCue(QStringLiteral("ringing.wav")); });
    QObject::connect(&m_prompt, &QTimer::timeout, [this] { countStep(); });
}

void IncomingCall::setTimings(int ringMs, int countStepMs)
{
    m_sound.setInterval(ringMs);
    m_prompt.setInterval(countStepMs);
}

void IncomingCall::begin()
{
    m_ticks = 0;
    m_missedCaller.clear();
    m_sound.start();
    m_prompt.start();
    m_view.showIncomingCallWindow();
    if (m_watcher)
        m_watcher->ringing(m_state.call.sCallerId);
}

void IncomingCall::stop()
{
    const bool wasRinging = isRinging();
    m_sound.stop();
    m_prompt.stop();
    if (wasRinging && m_watcher)
        m_watcher->settled();
}

void IncomingCall::end()
{
    // Still ringing: the caller gave up before anyone answered.
    const bool givenUp = isRinging();
    m_sound.stop();
    m_prompt.stop();
    if (givenUp)
        missed();
    m_view.closeIncomingCallWindow();
}

void IncomingCall::missed()
{
    m_missedCaller = m_state.call.sCallerId;
    if (m_watcher)
        m_watcher->missed(m_missedCaller);
}

void IncomingCall::missedWhileBusy(const QString &caller)
{
    if (m_watcher)
        m_watcher->missedWhileBusy(caller);
}

void IncomingCall::countStep()
{
    // With the default step of 1000 ms, steps 1 to 14 return here and the 15th refuses the call.
    if (++m_ticks < missedAfterSeconds)
        return;
    refuse();
    m_state.log.WriteLog(QStringLiteral("Missed Call From - ") + m_state.call.sCallerId);
    missed();
    m_view.closeIncomingCallWindow();
}

// A second press, or a notice's button pressed after the call went, answers nothing.
void IncomingCall::accept()
{
    if (!isRinging())
        return;
    stop();
    m_engine.sipxCallAnswer(m_state.call.hCall);
    m_view.showHangupButton();
    m_view.closeIncomingCallWindow();
}

void IncomingCall::reject()
{
    if (!isRinging())
        return;
    refuse();
    if (m_watcher)
        m_watcher->settled();
    m_view.closeIncomingCallWindow();
}

// Tells the watcher nothing: reject() follows it with settled(), countStep() with missed().
void IncomingCall::refuse()
{
    m_sound.stop();
    m_prompt.stop();
    m_state.call.bIncoming = false;
    m_engine.sipxCallReject(m_state.call.hCall, 403, QString());
}
