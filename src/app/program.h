#pragma once

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

#include "gui/startup/program_start.h"

class AudioWizard;
class CallPage;
class DesktopNotice;
class IncomingNotice;
class LoginForm;
class MainWindow;
class ProgramState;
class SoundPlayer;
class Telephony;
class VoiceEngine;

// The one place the program is put together: the windows, the telephony part
// with the call page and the login form as its views, the sound cues, and the
// start that drives them. main builds it over the real engine; the window
// tests build it over theirs.
class Program final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Program)

public:
    using Outcome = ProgramStart::Outcome;

    Program(ProgramState &state, VoiceEngine &engine);
    ~Program() override;

    // Shows the splash, builds and wires the rest, then runs the start; it
    // ends when the login form (or the upgrade window) waits.
    QCoro::Task<Outcome> run();

    // The system asked the program to end (SIGTERM and the like): it ends as
    // its Exit ends it, without the question.
    void endOnSignal(int signalNumber);

    MainWindow *mainWindow() const { return m_main.get(); }
    CallPage *callPage() const;
    LoginForm *loginForm() const { return m_login.get(); }
    Telephony *telephony() const { return m_telephony.get(); }
    SplashWindow *splash() const { return m_start.splash(); }
    SoundMixer *mixer() const { return m_start.mixer(); }
    SoundPlayer *soundPlayer() const { return m_player.get(); }
    AudioWizard *audioWizard() const { return m_wizard.get(); }
    DesktopNotice *desktopNotice() const { return m_desktopNotice.get(); }
    UpgradeWindow *upgradeWindow() const { return m_start.upgradeWindow(); }
    QString instanceSocketName() const { return m_start.instanceSocketName(); }

signals:
    // The program is over: every window has gone.
    void finished();

private:
    void build();
    // The login walk registered: the balance, the tray icon, the main window.
    QCoro::Task<void> completeLogin();
    void closeFromLogin();
    // The audio wizard over the main window; null when it is not shown.
    AudioWizard *openAudioWizard(bool fromMainWindow);

    // From the main window's show to the moment the start has settled.
    static constexpr int startSettledMs = 1000;

    ProgramState &m_state;
    VoiceEngine &m_engine;
    ProgramStart m_start;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<LoginForm> m_login;
    // Before the telephony part: its incoming call tells the notice to the end.
    std::unique_ptr<DesktopNotice> m_desktopNotice;
    std::unique_ptr<IncomingNotice> m_incomingNotice;
    std::unique_ptr<Telephony> m_telephony;
    std::unique_ptr<SoundPlayer> m_player;
    std::unique_ptr<AudioWizard> m_wizard;
};
