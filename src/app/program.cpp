#include "app/program.h"

#include "core/api/balance.h"
#include "core/startup/login_action.h"
#include "core/state/program_state.h"
#include "core/telephony/telephony.h"
#include "gui/audio/sound_player.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/tray_icon.h"
#include "gui/pages/call_page.h"
#include "gui/startup/login_form.h"

Program::Program(ProgramState &state, VoiceEngine &engine)
    : m_state(state)
    , m_engine(engine)
    , m_start(state, engine)
{
}

Program::~Program()
{
    if (m_telephony)
        m_telephony->walk.SipShutdown();
}

CallPage *Program::callPage() const
{
    return m_main ? m_main->callPage() : nullptr;
}

Program::Outcome Program::run()
{
    m_start.showSplash();
    build();
    return m_start.run(*m_main, *m_login);
}

void Program::build()
{
    m_main = std::make_unique<MainWindow>(m_state);
    m_login = std::make_unique<LoginForm>(m_state);
    CallPage &callPage = *m_main->callPage();
    m_telephony = std::make_unique<Telephony>(m_state, m_engine, callPage, *m_login);
    callPage.attach(m_telephony.get());
    m_player = std::make_unique<SoundPlayer>(m_state.log, m_state.settings);
    callPage.setCuePlayer([this](const QString &name) { m_player->PlayFile(name); });
    m_main->setSipShutdown([this] { m_telephony->walk.SipShutdown(); });
    connect(m_main.get(), &MainWindow::unloaded, this, &Program::finished);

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

void Program::completeLogin()
{
    // The balance query ends the login whatever it finds.
    queryBalance(m_state);
    m_main->setBalanceText(m_state.sBalance);
    m_main->trayIcon().AddIcon(m_state.identity.Brand.toUpper());
    m_state.log.WriteLog(QStringLiteral("User Login Successful"));
    m_login->finishLogin();
    m_main->callPage()->setStatus(QStringLiteral("Ready..."));
    m_main->show();
}

void Program::closeFromLogin()
{
    m_telephony->walk.SipShutdown();
    m_state.bExiting = true;
    m_login->hide();
    m_main->close();
}
