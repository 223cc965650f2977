/*
 * Takes the program from the splash window to the login form, the upgrade window or an early end.
 * showSplash comes first, since later messages are placed over the splash; run then does the local
 * work in loadMainWindow and awaits the service in authenticateAndProvision. Both give a bool, and
 * m_startAborted lets run tell a failed start from a second copy. A start given up here removes
 * the splash and closes the main window. An upgrade window can outlive run and reports its ending
 * by a signal.
 */
#include "gui/startup/program_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QLineEdit>

#include "core/api/provisioning.h"
#include "core/audio/mixer.h"
#include "core/foundation/file_routines.h"
#include "core/foundation/paths.h"
#include "core/startup/startup_authentication.h"
#include "core/startup/system_info.h"
#include "core/startup/upgrade_policy.h"
#include "core/upgrade/installer_file.h"
#include "core/state/program_state.h"
#include "gui/chrome/message_dialog.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/single_instance.h"
#include "gui/pages/call_page.h"
#include "gui/pages/history_page.h"
#include "gui/startup/login_form.h"
#include "gui/startup/splash_window.h"
#include "gui/upgrade/upgrade_window.h"

namespace
{
    // The launcher waits 3 s before it runs the installer; one younger than
    // this is taken to be still waiting (a slow start included).
    constexpr qint64 launcherWaitMs = 10000;
}

ProgramStart::ProgramStart(ProgramState &state, VoiceEngine &engine, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_engine(engine)
{
}

// The splash is created without a parent, so no other object deletes it if the start never got as
// far as removing it.
ProgramStart::~ProgramStart()
{
    delete m_splash;
}

void ProgramStart::showSplash()
{
    m_splash = new SplashWindow;
    m_splash->show();
    m_splash->raise();
    m_state.log.RotateSipLog();
}

// Both windows are kept as plain pointers and used after the coroutine suspends, and later by the
// signal handlers, so they must outlive this object's work.
QCoro::Task<ProgramStart::Outcome> ProgramStart::run(MainWindow &main, LoginForm &login)
{
    m_main = &main;
    m_login = &login;
    m_login->SetFormObjects();
    // The settings file's path identifies the instance, so the claim made in loadMainWindow is
    // tied to that file.
    m_instance = std::make_unique<SingleInstance>(m_state.store.filePath());
    if (!loadMainWindow())
    {
        // loadMainWindow returns false for two reasons. Each failure sets m_startAborted on its
        // way out; a refused claim() does not, so a clear flag here means that another copy
        // already runs.
        if (m_startAborted)
            co_return Outcome::Failed;
        co_return Outcome::AnotherCopyRuns;
    }
    const bool ready = co_await authenticateAndProvision();
    if (!ready)
        co_return Outcome::Failed;
    // A true result means that a window is up for the user. m_upgrade is created only by
    // openUpgradeWindow, so its presence tells which one.
    co_return m_upgrade ? Outcome::Upgrading : Outcome::LoginShown;
}

// Does the part of the start that needs no service, in a fixed order: the launcher check, the
// instance claim, the settings, then the time zone, audio devices and mixer, which all read those
// settings. It returns false as soon as one step ends the start.
bool ProgramStart::loadMainWindow()
{
    m_state.settings.Mode.clear();
    Identity &identity = m_state.identity;
    // An empty service value counts as missing, so the identity fields filled through this are
    // never blank.
    const auto serviceValueOr = [this](const char *name, const QString &fallback) {
        const QString value = m_state.service.value(QString::fromLatin1(name));
        return value.isEmpty() ? fallback : value;
    };
    identity.PlatformId = serviceValueOr(ServiceValue::platformId, QStringLiteral("winpc"));
    identity.OsName = serviceValueOr(ServiceValue::osName, QStringLiteral("windows"));
    identity.Brand = QStringLiteral("kalimbara");
    identity.setAppVersion(QStringLiteral(KALIMBARA_VERSION));
    identity.OsVersion = OsVersionString().toLower();

    m_state.bExiting = false;
    m_state.call = CallState{};
    const QString dashes(24, u'-');
    m_state.log.WriteLogMarker(dashes + identity.Brand.toUpper() + QStringLiteral(" PC DIALER STARTED") + dashes);
    m_state.log.WriteLogMarker(QStringLiteral("DIALER VERSION = ") + identity.AppVersion);
    m_state.log.WriteLogMarker(QStringLiteral("SYSTEM INFO = ") + OsVersionString());

    // A launcher still within its wait is about to run the installer it was
    // left: ending it or deleting that file would lose the upgrade.
    if (KillProcessByName(m_state.launcherFile, launcherWaitMs))
    {
        m_state.log.WriteLog(QStringLiteral("An upgrade is being installed: the start ends"));
        failStart(QStringLiteral("An upgrade is being installed. Start the program again once it is done."), m_main,
                  QStringLiteral("Ok"));
        return false;
    }
    DeleteFileIfExists(InstallerFile::path());

    // A second copy hands over to the first and ends without saving anything.
    if (!m_instance->claim())
        return false;
    // An unwritable folder only brings a warning; the start goes on. The check follows the claim,
    // so a second copy never shows it.
    const QString dataFolder = m_state.log.folder();
    if (!Paths::ensureWritableFolder(dataFolder))
        ShowMessage(QStringLiteral("Unable to write to the folder %1: no log is kept, and the call engine keeps its "
                                   "files in a temporary folder for this run.")
                        .arg(dataFolder),
                    m_splash, true, QStringLiteral("Ok"));
    // The window is picked when the request arrives, not now: the main window if visible, else the
    // login form, else the splash. All three can be out of reach, for instance once the splash is
    // deleted and neither form is shown, hence the null check.
    connect(m_instance.get(), &SingleInstance::activationRequested, this, [this] {
        QWidget *window = m_main->isVisible()    ? static_cast<QWidget *>(m_main)
                          : m_login->isVisible() ? static_cast<QWidget *>(m_login)
                                                            : static_cast<QWidget *>(m_splash.data());
        if (!window)
            return;
        window->showNormal();
        window->raise();
        window->activateWindow();
    });

    m_main->callPage()->hideCallInfo();
    m_login->ShowLogin();

    // Fills the settings and the config that the rest of the start reads. A file set aside is
    // logged before the result is checked, so the log mentions it even when loading fails.
    const LoadSettingsResult loaded = LoadSettings(m_state.settingsContext(), m_state.settings, m_state.config);
    if (const QString aside = m_state.store.takeSetAside(); !aside.isEmpty())
        m_state.log.WriteLogMarker(QStringLiteral("The settings file was larger than %1 bytes: kept aside as %2, "
                                                  "the program starts as on its first run")
                                       .arg(SettingsStore::fileLimit)
                                       .arg(aside));
    if (!loaded.ok)
    {
        m_state.log.WriteLog(QStringLiteral("Error Reading Registry Values. (4021), String = ") + loaded.failedValue);
        failStart(QStringLiteral("Error loading configuration (4021)"), m_main, QStringLiteral("Ok"));
        return false;
    }

    // The saved zone alone tells the start what the whole list would; the
    // list waits for the History page. Otherwise the whole list, now.
    const std::optional<StartTimeZone> alone = startTimeZoneAlone(m_state.settings.TimeZone, QDate::currentDate().year());
    TimeZones timeZones;
    // The full enumeration runs only when the saved zone could not be resolved alone; with a value
    // in alone, timeZones stays empty and is not read below.
    if (!alone && !EnumTimeZones(timeZones))
    {
        m_state.log.WriteLog(QStringLiteral("Unable to locate Time Zones information in Registry under the key: "
                                            "the system time zone database(4077)"));
        failStart(QStringLiteral("Unable to locate Time Zones (4077)"), m_main, QStringLiteral("Ok"));
        return false;
    }
    // The devices chosen for the program's own sounds serve the calls too.
    m_engine.setAudioDevices(m_state.settings.AudioPlaybackName, m_state.settings.AudioRecordingName);

    // Both branches do the same three things: write the resolved zone back to the settings, hand
    // the record to the history, and collect log lines to be written together afterwards.
    QStringList zoneLogLines;
    if (alone)
    {
        m_state.settings.TimeZone = alone->TimeZone;
        m_main->setHistoryTimeZone(alone->selected);
        zoneLogLines = alone->logLines;
    }
    else
    {
        const TimeZoneChoice zones = prepareTimeZoneChoice(timeZones, m_state.settings.TimeZone);
        m_state.settings.TimeZone = zones.TimeZone;
        // If the chosen display name matches no record, the history keeps the zone it had.
        if (const std::optional<TimeZoneRecord> selected = findTimeZoneByDisplay(timeZones, zones.TimeZone))
            m_main->setHistoryTimeZone(*selected);
        zoneLogLines = zones.logLines;
    }
    for (const QString &line : std::as_const(zoneLogLines))
        m_state.log.WriteLog(line);

    // Built only now because it takes its levels and devices from the loaded settings.
    m_mixer = std::make_unique<SoundMixer>(m_state.settings);
    const SoundMixer::Startup mixer = m_mixer->startMixer();
    if (!mixer.ok)
    {
        m_state.log.WriteLog(mixer.logLine);
        failStart(mixerFailureMessage(), m_main, QStringLiteral("Ok"));
        return false;
    }
    // The mixer has the saved levels already; the sliders show them.
    m_main->callPage()->SetSliderLevels();
    m_main->callPage()->setMixer(m_mixer.get());

    // The first run tunes the sound before anything is asked of the service.
    if (m_state.settings.AudioWizard.isEmpty() && m_firstRunWizard && !m_firstRunWizard())
    {
        // The wizard runs only while its setting is empty and a callback is installed. Its false
        // result ends the start without a message; the flag makes run report a failure instead of
        // another running copy.
        m_startAborted = true;
        delete m_splash;
        m_main->close();
        return false;
    }

    m_state.call = CallState{};
    m_main->callPage()->setStatus(QStringLiteral("Checking Internet, Wait..."));
    return true;
}

// Returns true once the login form or the upgrade window is open, and false when the start is
// over. The loop settles contact with the servers; the version policy is then applied once.
QCoro::Task<bool> ProgramStart::authenticateAndProvision()
{
    bool ok = false;
    for (;;)
    {
        const StartupAuthentication authenticated = co_await authenticateAtStartup(m_state);
        // A stop for exit leaves at once, with no message and without closing the main window from
        // here; the same holds for provisioning below.
        if (authenticated == StartupAuthentication::StoppedForExit)
            co_return false;
        ok = authenticated == StartupAuthentication::Authenticated;
        if (ok)
        {
            const ProvisionResult provisioned = co_await provisionAPIZCall(m_state);
            if (provisioned.stoppedForExit)
                co_return false;
            // An error code that is already set is kept, and the parser's number only fills an
            // empty one. The policy error further down follows the same rule.
            if (provisioned.malformed() && m_state.LastErrorCode.isEmpty())
                m_state.LastErrorCode = QString::number(provisioned.errorNumber);
            ok = provisioned.ok;
        }
        // No server answered at all (no network yet, as at a laptop's login):
        // offered again, and tried again by itself, until one answers or the
        // subscriber chooses Exit.
        if (ok || m_state.LastErrorCode != u"4444")
            break;
        const MessageAnswer again = ShowMessage(QStringLiteral("Unable to contact server (4444)"), m_splash, false,
                                                QStringLiteral("Try again"), QStringLiteral("Exit"), startRetrySeconds);
        // Any answer but Yes ends the start. bExiting is read as well because the program may have
        // begun to exit while the message was open.
        if (again != MessageAnswer::Yes || m_state.bExiting)
        {
            abandonStart();
            co_return false;
        }
        m_state.log.WriteLog(QStringLiteral("Trying the servers again"));
        // The next round must start with no code. A leftover 4444 would block a later malformed
        // answer's number, say 13, and the loop would again report that no server answered.
        m_state.LastErrorCode.clear();
    }
    UpgradePolicyResult policy;
    if (ok)
    {
        policy = UpgradePolicy(m_state.identity.AppVersion, m_state.config.sLatestVersion,
                               m_state.config.sMinimumVersion);
        if (policy.raisedError != 0 && m_state.LastErrorCode.isEmpty())
            m_state.LastErrorCode = QString::number(policy.raisedError);
        // A policy error turns a successful provisioning into a failure, so its verdict is not
        // used.
        ok = policy.raisedError == 0;
    }
    if (!ok)
    {
        // Gives the message a number in every case: with no code recorded it ends in "(0)", and
        // with a policy error of 13 in "(13)".
        if (m_state.LastErrorCode.isEmpty())
            m_state.LastErrorCode = QStringLiteral("0");
        const QString message = m_state.LastErrorCode == u"4444"
                                    ? QStringLiteral("Unable to contact server (4444)")
                                    : QStringLiteral("Error loading configuration (") + m_state.LastErrorCode + u')';
        failStart(message, m_splash, QStringLiteral("Exit"));
        co_return false;
    }

    // Every verdict other than the two upgrade ones leads straight to the login.
    if (policy.verdict != UpgradeVerdict::Optional && policy.verdict != UpgradeVerdict::Mandatory)
    {
        showLogin();
        co_return true;
    }
    const bool mandatory = policy.verdict == UpgradeVerdict::Mandatory;
    if (ShowMessage(QStringLiteral("A new version exists would you like to upgrade?"), m_splash, false)
        == MessageAnswer::Yes)
    {
        openUpgradeWindow(mandatory);
        co_return true;
    }
    // Declining an optional upgrade costs nothing; only a mandatory one goes on to the repeated
    // question.
    if (!mandatory)
    {
        showLogin();
        co_return true;
    }
    // With the first question, a mandatory upgrade can be declined four times in all. A Yes at any
    // point opens the upgrade window; after the last refusal the start ends.
    for (int asked = 0; asked < 3; ++asked)
    {
        m_login->hide();
        if (ShowMessage(QStringLiteral("Upgrade is required for the service to work.  Go back to the Upgrade Screen?"),
                        m_splash, false)
            == MessageAnswer::Yes)
        {
            openUpgradeWindow(mandatory);
            co_return true;
        }
    }
    m_startAborted = true;
    delete m_splash;
    m_main->close();
    co_return false;
}

// Ends a successful start. The tag and the focus are set here and not in bringLoginForward,
// because a return from the upgrade window uses that method without them.
void ProgramStart::showLogin()
{
    m_startAborted = false;
    delete m_splash;
    m_login->setTag(LoginForm::Tag::Visible);
    bringLoginForward();
    m_login->userNameBox()->setFocus();
}

void ProgramStart::bringLoginForward()
{
    // Repeated on each showing so that the boxes take the credentials from the settings as they
    // now stand; they are left alone unless Remember is "1".
    m_login->ShowLogin();
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
}

// Opens the window and returns without waiting for its result, which arrives through the ended
// signal. The connection is made before begin(), so an ending raised during that call is not
// missed.
void ProgramStart::openUpgradeWindow(bool mandatory)
{
    m_startAborted = false;
    delete m_splash;
    m_login->setTag(LoginForm::Tag::None);
    m_upgrade = std::make_unique<UpgradeWindow>(m_state, mandatory);
    connect(m_upgrade.get(), &UpgradeWindow::ended, this, [this](UpgradeWindow::Ending how) {
        switch (how)
        {
        case UpgradeWindow::Ending::LauncherStarted:
            emit handedOverToLauncher();
            return;
        case UpgradeWindow::Ending::BackToLogin:
            // As after the start, without the tag and the focus in the user name.
            bringLoginForward();
            return;
        case UpgradeWindow::Ending::ProgramEnds:
            // The main window's unload ends the program; the other windows go with it.
            m_login->hide();
            m_main->close();
            return;
        }
    });
    m_upgrade->begin();
}

// The message comes before abandonStart because it may be placed over the splash, which
// abandonStart deletes, or over the main window, which it closes.
void ProgramStart::failStart(const QString &message, QWidget *over, const QString &button)
{
    m_startAborted = true;
    ShowMessage(message, over, true, button);
    abandonStart();
}

// Empty until run has created the instance object.
QString ProgramStart::instanceSocketName() const
{
    return m_instance ? m_instance->serverName() : QString();
}

// Also called directly when the user gives up on the servers, where a message has already been
// shown.
void ProgramStart::abandonStart()
{
    m_startAborted = true;
    delete m_splash;
    // Closing the main window saves the settings and writes the stop marker.
    m_main->close();
}
