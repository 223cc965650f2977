#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class ProgramState;
class QLabel;
class VoiceEngine;

// frmIncoming: names the caller, rings every 1.5 s, offers Accept and Reject,
// and refuses the call as missed after 15 s. Modal over the main window
// without a loop of its own, so the engine's events go on being handled.
class IncomingCallWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IncomingCallWindow)

public:
    IncomingCallWindow(ProgramState &state, VoiceEngine &engine, QWidget *owner);

    // Plays a cue ("ringing.wav").
    void setCuePlayer(std::function<void(const QString &)> play) { m_play = std::move(play); }
    // What Accept does on the main window: the hang-up button shown.
    void setOnAccepted(std::function<void()> accepted) { m_accepted = std::move(accepted); }

    // Shows the window, starts the ring and the missed-call count; returns at once.
    void present();
    void accept();
    void reject();
    QString callerText() const;

    static constexpr int ringIntervalMs = 1500;
    static constexpr int missedAfterSeconds = 15;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void tickPrompt();
    void stopTimers();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    QLabel *m_caller = nullptr;
    QTimer m_sound;  // TimerSound
    QTimer m_prompt; // TimerPrompt
    int m_ticks = 0;
    std::function<void(const QString &)> m_play;
    std::function<void()> m_accepted;
};
