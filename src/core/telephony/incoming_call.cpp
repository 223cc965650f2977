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
    m_sound.start();
    m_prompt.start();
    m_view.showIncomingCallWindow();
}

void IncomingCall::stop()
{
    m_sound.stop();
    m_prompt.stop();
}

void IncomingCall::end()
{
    stop();
    m_view.closeIncomingCallWindow();
}

void IncomingCall::countStep()
{
    if (++m_ticks < missedAfterSeconds)
        return;
    refuse();
    m_state.log.WriteLog(QStringLiteral("Missed Call From - ") + m_state.call.sCallerId);
    m_view.closeIncomingCallWindow();
}

void IncomingCall::accept()
{
    stop();
    m_engine.sipxCallAnswer(m_state.call.hCall);
    m_view.showHangupButton();
    m_view.closeIncomingCallWindow();
}

void IncomingCall::reject()
{
    refuse();
    m_view.closeIncomingCallWindow();
}

void IncomingCall::refuse()
{
    stop();
    m_state.call.bIncoming = false;
    m_engine.sipxCallReject(m_state.call.hCall, 403, QString());
}
