#pragma once

#include <QTimer>
#include <utility>

class CallView;
class ProgramState;
class VoiceEngine;

// Who hears of an incoming call besides its window: the desktop's notice.
class IncomingCallWatcher
{
public:
    virtual ~IncomingCallWatcher() = default;
    virtual void ringing(const QString &caller) = 0;
    // Answered, refused, or let go with the program: nothing to show any more.
    virtual void settled() = 0;
    // Nobody answered: the caller gave up or the 15 s ran out.
    virtual void missed(const QString &caller) = 0;
    // Refused at once: another call held the line.
    virtual void missedWhileBusy(const QString &caller) = 0;
};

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
    // Refused at once because another call held the line.
    void missedWhileBusy(const QString &caller);
    // The caller of a call that rang out unanswered, once: the status line
    // names them after the call's end has been shown.
    QString takeMissedCaller() { return std::exchange(m_missedCaller, QString()); }

    void setWatcher(IncomingCallWatcher *watcher) { m_watcher = watcher; }

    // The ring's interval and one step of the count (15 steps make a missed
    // call); tests shorten them.
    void setTimings(int ringMs, int countStepMs);

private:
    void countStep();
    void refuse();
    void missed();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    CallView &m_view;
    QTimer m_sound;  // TimerSound
    QTimer m_prompt; // TimerPrompt
    int m_ticks = 0;
    QString m_missedCaller;
    IncomingCallWatcher *m_watcher = nullptr;
};
