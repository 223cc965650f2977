#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "account/time_zones.h"
#include "startup/splash_window.h"

class CallStateMachine;
class DialActions;
class EventPump;
class LoginForm;
class LoginWalk;
class MainWindow;
class ProgramState;
class SingleInstance;
class SoundMixer;
class SoundPlayer;
class VoiceEngine;

// The program's start, from the splash to the login form: the main window
// loaded hidden, the settings, time zones and mixer, then the start-up
// authentication, provisioning and the upgrade policy. Owns the windows and
// the telephony part for the run.
class ProgramStart final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgramStart)

public:
    ProgramStart(ProgramState &state, VoiceEngine &engine, QObject *parent = nullptr);
    ~ProgramStart() override;

    enum class Outcome
    {
        LoginShown,      // the start-up is done; the login form waits
        AnotherCopyRuns, // the earlier copy was asked forward; nothing saved
        Failed,          // a fatal start error was shown; the program ends
    };

    // Runs the whole start. Messages shown on the way wait for their answer
    // in nested event loops.
    Outcome run();

    MainWindow *mainWindow() const { return m_main.get(); }
    LoginForm *loginForm() const { return m_login.get(); }
    SplashWindow *splash() const { return m_splash; }
    LoginWalk *loginWalk() const { return m_walk.get(); }
    EventPump *eventPump() const { return m_pump.get(); }
    SoundMixer *mixer() const { return m_mixer.get(); }

    // Where a leftover installer and a stale launcher are looked for.
    static QString launcherPath();
    static QString leftoverInstallerPath();

signals:
    // The program is over: every window has gone.
    void finished();

private:
    bool loadMainWindow(); // false: the start ends
    bool authenticateAndProvision();
    void showLogin();
    void failStart(const QString &message, QWidget *over, const QString &button);
    void closeFromLogin();
    void fetchLastCall();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    QPointer<SplashWindow> m_splash;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<LoginForm> m_login;
    std::unique_ptr<EventPump> m_pump;
    std::unique_ptr<LoginWalk> m_walk;
    std::unique_ptr<CallStateMachine> m_machine;
    std::unique_ptr<DialActions> m_dial;
    std::unique_ptr<SoundMixer> m_mixer;
    std::unique_ptr<SoundPlayer> m_player;
    std::unique_ptr<SingleInstance> m_instance;
    TimeZones m_timeZones;
    bool m_startAborted = false;
};
