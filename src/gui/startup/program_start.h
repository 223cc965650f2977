#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/account/time_zones.h"
#include "gui/startup/splash_window.h"

class LoginForm;
class MainWindow;
class ProgramState;
class SingleInstance;
class SoundMixer;
class UpgradeWindow;
class VoiceEngine;

// The program's start, from the splash to the login form: the main window
// loaded hidden, the settings, time zones and mixer, then the start-up
// authentication, provisioning and the upgrade policy. The program builds the
// windows; the start drives them.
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
        Upgrading,       // the upgrade window downloads; it decides what follows
    };

    // The first thing the start shows, before the windows are built.
    void showSplash();
    // The rest of the start over the windows. Messages shown on the way wait
    // for their answer in nested event loops; the requests to the service are
    // awaited, so the splash and the windows go on answering meanwhile.
    QCoro::Task<Outcome> run(MainWindow &main, LoginForm &login);

    SplashWindow *splash() const { return m_splash; }
    // The first run's audio wizard, shown once the mixer is open while
    // AUDIO_WIZARD is empty; it returns when the wizard has ended, false when
    // it was closed without finishing (the start ends then).
    void setFirstRunWizard(std::function<bool()> run) { m_firstRunWizard = std::move(run); }
    SoundMixer *mixer() const { return m_mixer.get(); }
    UpgradeWindow *upgradeWindow() const { return m_upgrade.get(); }
    // The local socket later copies knock on; empty before the claim.
    QString instanceSocketName() const;

    // While no operator server answers, the start is tried again this often.
    static constexpr int startRetrySeconds = 10;

signals:
    // The installer is the launcher's now: the program ends at once, without
    // the main window's closing work.
    void handedOverToLauncher();

private:
    bool loadMainWindow(); // false: the start ends
    QCoro::Task<bool> authenticateAndProvision();
    void showLogin();
    // Shows the login form, filled from the settings, in front.
    void bringLoginForward();
    void openUpgradeWindow(bool mandatory);
    void failStart(const QString &message, QWidget *over, const QString &button);
    // The start ends without a word more: splash gone, main window closed.
    void abandonStart();

    ProgramState &m_state;
    VoiceEngine &m_engine;
    QPointer<SplashWindow> m_splash;
    MainWindow *m_main = nullptr;
    LoginForm *m_login = nullptr;
    std::unique_ptr<SoundMixer> m_mixer;
    std::unique_ptr<SingleInstance> m_instance;
    bool m_startAborted = false;
    std::function<bool()> m_firstRunWizard;
    std::unique_ptr<UpgradeWindow> m_upgrade;
};
