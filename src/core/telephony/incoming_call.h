#pragma once

#include <QTimer>

class CallView;
class ProgramState;
class VoiceEngine;

// The rules of frmIncoming: the ring every 1.5 s while the window is up,
// Accept and Reject, and the call refused as missed after 15 s unanswered.
// The incoming call window only shows the caller and passes on the clicks.
class IncomingCall final
{
public:
    IncomingCall(ProgramState &state, VoiceEngine &engine, CallView &view);
    Q_DISABLE_COPY_MOVE(IncomingCall)

    static constexpr int ringIntervalMs = 1500;
    static constexpr int missedAfterSeconds = 15;

    // The window shown, the ring and the count started.
    void begin();
    void accept();
    void reject();
    // The caller gave up or the call ended: the window closes.
    void end();
    // The window went by other means (the program ends): nothing rings on.
    void stop();
    bool isRinging() const { return m_prompt.isActive(); }

    // The ring's interval and one step of the count (15 steps make a missed
    // call); tests shorten them.
    void setTimings(int ringMs, int countStepMs);

private:
    void countStep();
    void refuse();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    CallView &m_view;
    QTimer m_sound;  // TimerSound
    QTimer m_prompt; // TimerPrompt
    int m_ticks = 0;
};
