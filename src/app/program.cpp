/*
 * Builds the windows, the telephony, the notices and the sound cues, wires them to each other and
 * hands control to the start. run() shows the splash, calls build() and awaits the start; after
 * that the login form's signals drive the flow, and a completed login fetches the balance before
 * the main window appears. Unloading the main window, handing over to the launcher or a signal
 * before the windows exist leads to finished(), on which main quits the event loop.
 */
#include "app/program.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>

#include "core/api/balance.h"
#include "core/engine/voice_engine.h"
#include "core/foundation/freed_memory.h"
#include "core/startup/login_action.h"
#include "core/state/program_state.h"
#include "core/telephony/desktop_notice.h"
#include "core/telephony/incoming_notice.h"
#include "core/telephony/telephony.h"
#include "gui/audio/sound_player.h"
#include "gui/audio_wizard/audio_wizard.h"
#include "gui/chrome/accessibility.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/tray_icon.h"
#include "gui/pages/call_page.h"
#include "gui/startup/login_form.h"

Program::Program(ProgramState &state, VoiceEngine &engine)
    : m_state(state)
    , m_engine(engine)
    , m_start(state, engine)
{
    // Before any window: the interfaces a screen reader gets are made with the widgets.
    Accessibility::install();
}

Program::~Program()
{
    // Nothing waiting on a request outlives the windows it would fill.
    m_state.apiClient.abandonAll();
    // Null when the program ends before build() ran. The shutdown belongs in this body, while the
    // windows, notices and player wired to the telephony still exist. The main window and
    // closeFromLogin() can have called it already, so it has to bear a second call.
    if (m_telephony)
        m_telephony->shutDown();
}

CallPage *Program::callPage() const
{
    // Null until build() has made the main window.
    return m_main ? m_main->callPage() : nullptr;
}

QCoro::Task<Program::Outcome> Program::run()
{
    m_start.showSplash();
    build();
    // Both pointers are dereferenced here, so build() has to come first.
    const Outcome outcome = co_await m_start.run(*m_main, *m_login);
    co_return outcome;
}

void Program::build()
{
    m_main = std::make_unique<MainWindow>(m_state);
    m_login = std::make_unique<LoginForm>(m_state);
    CallPage &callPage = *m_main->callPage();
    m_telephony = std::make_unique<Telephony>(m_state, m_engine, callPage, *m_login);
    // The two need each other: the page came with the main window, before there was a telephony
    // part to give it, so it gets the pointer afterwards.
    callPage.attach(m_telephony.get());
    m_desktopNotice = std::make_unique<DesktopNotice>(QDBusConnection::sessionBus());
    m_incomingNotice = std::make_unique<IncomingNotice>(
        m_telephony->machine.incomingCall(), *m_desktopNotice, [this] { return m_main->isAttended(); },
        [this] { m_main->bringForward(); });
    m_telephony->machine.incomingCall().setWatcher(m_incomingNotice.get());
    m_player = std::make_unique<SoundPlayer>(m_state.log, m_state.settings);
    callPage.setCuePlayer([this](const QString &name) { m_player->PlayFile(name); });
    m_main->setSipShutdown([this] { m_telephony->shutDown(); });
    m_telephony->keeper.watchSystem();
    LineKeeper &keeper = m_telephony->keeper;
    // The lambda refers to the keeper inside m_telephony, not to the local name. With the window
    // as context, the connection ends when either of them is destroyed.
    connect(&keeper, &LineKeeper::stateChanged, m_main.get(),
            [this, &keeper] { m_main->showLineState(keeper.state(), keeper.describe()); });
    connect(m_main.get(), &MainWindow::unloaded, this, &Program::finished);
    connect(&m_start, &ProgramStart::handedOverToLauncher, this, &Program::finished);
    m_main->setAudioWizardOpener([this](bool fromMainWindow) { return openAudioWizard(fromMainWindow); });
    m_start.setFirstRunWizard([this] {
        AudioWizard *wizard = openAudioWizard(false);
        if (!wizard)
            return true; // no microphone: the notice said so, and the start goes on
        // Stays Closed if the loop is left without the wizard reporting an ending, so only a
        // wizard that was finished gives true.
        auto ending = AudioWizard::Ending::Closed;
        QEventLoop wait;
        // The loop is the connection's context, so the lambda cannot run after the locals it
        // captures by reference are gone.
        connect(wizard, &AudioWizard::ended, &wait, [&](AudioWizard::Ending how) {
            ending = how;
            wait.quit();
        });
        wait.exec();
        return ending == AudioWizard::Ending::Finished;
    });

    m_login->setLoginStarter([this](const LoginInput &input) { return startLogin(m_state, m_telephony->walk, input); });
    connect(m_login.get(), &LoginForm::loginStarted, this, [this] {
        m_main->setBalanceText(QString());
        m_main->callPage()->setStatus(QStringLiteral("Authenticating User Name..."));
    });
    connect(m_login.get(), &LoginForm::loginCompleted, this, &Program::completeLogin);
    connect(m_login.get(), &LoginForm::loginFailed, this,
            [this] { m_main->callPage()->setStatus(QStringLiteral("Try Register Again")); });
    connect(m_login.get(), &LoginForm::closeRequested, this, &Program::closeFromLogin);
}

AudioWizard *Program::openAudioWizard(bool fromMainWindow)
{
    AudioWizard::Parts parts{
        .state = m_state,
        .mixer = m_start.mixer(),
        .player = *m_player,
        // The devices chosen reach the calls at once.
        .devicesChosen = [this] {
            // The names are read from the settings at the time of the call, so a choice has to be
            // stored there before it is reported.
            m_engine.setAudioDevices(m_state.settings.AudioPlaybackName, m_state.settings.AudioRecordingName);
        },
        .levelsChanged = [this] { m_main->callPage()->SetSliderLevels(); },
    };
    // Kept in a local until it shows: when present() fails, the new wizard is destroyed on return
    // and m_wizard still holds the earlier one.
    auto wizard = std::make_unique<AudioWizard>(std::move(parts));
    if (!wizard->present(m_main.get(), fromMainWindow))
        return nullptr;
    // An earlier wizard has ended already: its owner was disabled while it showed.
    m_wizard = std::move(wizard);
    return m_wizard.get();
}

QCoro::Task<void> Program::completeLogin()
{
    // The balance query ends the login whatever it finds.
    const bool asked = co_await queryBalance(m_state);
    // Stops before finishLogin(), so the main window is not shown and no successful login is
    // logged.
    if (!asked)
        co_return;
    m_main->setBalanceText(m_state.sBalance);
    m_main->trayIcon().AddIcon(m_state.identity.Brand.toUpper());
    m_state.log.WriteLog(QStringLiteral("User Login Successful"));
    m_login->finishLogin();
    m_main->callPage()->setStatus(QStringLiteral("Ready..."));
    m_main->show();
    // The start is over once the window has been painted: what it freed on
    // the way (the splash, the login form, the answers) goes back.
    QTimer::singleShot(startSettledMs, this, [] { returnFreedMemory(); });
}

void Program::endOnSignal(int signalNumber)
{
    m_state.log.WriteLog(QStringLiteral("Ending on signal %1").arg(signalNumber));
    // With a main window, finished() is left to its unloaded signal. Without one nothing can
    // unload, so the exit is marked and finished() emitted directly.
    if (m_main)
    {
        m_main->exitNow();
        return;
    }
    m_state.beginExit();
    emit finished();
}

void Program::closeFromLogin()
{
    // Connected in build(), so the pointers are set. The exit is marked before close(), so that
    // whatever closing triggers already finds it begun.
    m_telephony->shutDown();
    m_state.beginExit();
    m_login->hide();
    m_main->close();
}
