// The program's start and login over real peers: the fake operator over
// HTTPS, sipp and the real SIP engine for the login, windows offscreen.
#include <qcoro/qcorotask.h>
#include <QFile>
#include <QSlider>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QProcess>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <csignal>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "gui/main_window/main_window.h"
#include "gui/main_window/tray_icon.h"
#include "gui/startup/login_form.h"
#include "app/program.h"
#include "app/termination_signals.h"
#include "core/audio/mixer.h"
#include "core/upgrade/installer_file.h"
#include "gui/pages/call_page.h"
#include "gui/pages/history_page.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"
#include "core/engine/linphone_engine.h"
#include "test_support.h"

namespace
{
    // Each test makes its own state (freshState) and program.
    class ProgramStartTest : public testing::Test, public ProgramOnOperator<>
    {
    protected:
        // LoginTest overrides this and calls it first, because its own SetUp goes on to configure
        // the operator through service.
        void SetUp() override { requireOperatorWithoutBus(); }

        // Read anew at each call, so several checks on one moment should share a copy, as the
        // first-start test does. The tests that loop over cases count or look for lines per case,
        // which relies on freshState giving each case a log of its own.
        QString logText() const { return dailyLogText(fixture->state()); }
    };
}

// QCoro::waitFor runs an event loop until the coroutine ends, so timers, windows and network
// replies are served while the test stands on that line. The other tests drive run() in the same
// way.
TEST_F(ProgramStartTest, FirstStartAuthenticatesThenShowsTheLogin)
{
    ProgramState &state = freshState();
    MessageAnswerer answers;
    Program start(state, *engine);
    // The checks below need a start that reached the login, hence ASSERT; if it did not, the
    // message boxes it raised are printed joined by a bar, as they usually name the reason.
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown) << answers.texts.join(u'|').toStdString();
    EXPECT_TRUE(answers.texts.isEmpty());
    EXPECT_TRUE(start.loginForm()->isVisible());
    EXPECT_EQ(start.loginForm()->tag(), LoginForm::Tag::Visible);
    EXPECT_FALSE(start.mainWindow()->isVisible());
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("DEBUG")), u"0");
    EXPECT_EQ(state.config.EncryptionServers.size(), 1);
    EXPECT_FALSE(state.apiClient.session.sSessionId.isEmpty());
    EXPECT_EQ(state.identity.UserAgent, u"kalimbara winpc/" KALIMBARA_VERSION);
    EXPECT_FALSE(state.settings.TimeZone.isEmpty());

    const QString log = logText();
    EXPECT_TRUE(log.contains(QString(24, u'-') + QStringLiteral("KALIMBARA PC DIALER STARTED") + QString(24, u'-')));
    EXPECT_TRUE(log.contains(QStringLiteral(":DIALER VERSION = " KALIMBARA_VERSION "\n")));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral(":SYSTEM INFO = \\d+\\.\\d+\\.\\d+\\.\\d+\\n"))));
}

// The start settles TIME_ZONE from the saved zone alone (a saved zone that is
// gone needs the whole list); the History page is built when it is first
// asked for, and its list of every zone when it is first shown, the start's
// zone selected in it.
TEST_F(ProgramStartTest, TheHistoryPagesZonesWaitUntilThePageIsShown)
{
    // The expected names are taken from the machine's own list, so the test does not depend on the
    // offset or wording that list gives a zone.
    TimeZones zones;
    ASSERT_TRUE(EnumTimeZones(zones));
    const QString london = findTimeZoneByStd(zones, QStringLiteral("GMT Standard Time"))->Display;
    const QString india = findTimeZoneByStd(zones, QStringLiteral("India Standard Time"))->Display;
    // What the choice falls back to when the saved name matches no zone. The third case expects
    // the start to arrive at the same zone.
    const QString firstOfAll = prepareTimeZoneChoice(zones, QStringLiteral("(GMT+01:00) Paris")).TimeZone;
    // The first case holds only where the system's own zone reports as GMT Standard Time. The
    // other two must give the saved zone or the fallback without consulting the system's zone in
    // the log.
    const struct
    {
        const char *label;
        QString saved;
        QString timeZone;
        // Does two jobs: each entry must stand in the log as a whole line, and the size is the
        // exact number of times "System Time Zone" may occur. The first case has two lines with
        // the phrase once in each, so 2; an empty list means 0, that is, the system's zone was not
        // logged at all.
        QStringList logLines;
    } cases[] = {
        {"first run",
         QString(),
         london,
         {QStringLiteral("System Time Zone Standard Name = GMT Standard Time"),
          QStringLiteral("System Time Zone Display Name = ") + london}},
        {"saved zone", india, india, {}},
        {"saved zone gone", QStringLiteral("(GMT+01:00) Paris"), firstOfAll, {}},
    };
    for (const auto &c : cases)
    {
        // With no saved zone this still writes the line "TIME_ZONE=", so the first run is tested
        // with an empty value, not with a missing name.
        ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\nTIME_ZONE=%1\n").arg(c.saved));
        Program start(state, *engine);
        ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown) << c.label;
        // Must come before historyPage(), since that call builds the page and the search would
        // then find it.
        EXPECT_EQ(start.mainWindow()->findChild<HistoryPage *>(), nullptr) << c.label;
        HistoryPage *page = start.mainWindow()->historyPage();
        EXPECT_EQ(state.settings.TimeZone, c.timeZone) << c.label;
        EXPECT_EQ(page->selectedZone().Display, c.timeZone) << c.label;
        // The list is still empty although selectedZone() already answers, so the page's selection
        // must not be read from the list before the page has been shown.
        EXPECT_EQ(page->timeZoneList()->count(), 0) << c.label;
        for (const QString &line : c.logLines)
            EXPECT_TRUE(logText().contains(u':' + line + u'\n')) << c.label << ": " << line.toStdString();
        EXPECT_EQ(logText().count(QStringLiteral("System Time Zone")), c.logLines.size()) << c.label;

        // Selecting the tab is not enough by itself: Qt does not show a page inside a hidden
        // window, and it is the showing that fills the list.
        start.mainWindow()->show();
        start.mainWindow()->SelectTab(MainWindow::historyTab);
        EXPECT_EQ(page->timeZoneList()->count(), zones.size()) << c.label;
        EXPECT_EQ(page->timeZoneList()->currentText(), c.timeZone) << c.label;
        // Until the list was filled only the display name was compared; from here the whole zone
        // must equal the enumerated one.
        EXPECT_EQ(page->selectedZone(), *findTimeZoneByDisplay(zones, c.timeZone)) << c.label;
        EXPECT_EQ(state.settings.TimeZone, c.timeZone) << c.label;
        // The same count as before the page was shown: filling the list must not look up and log
        // the system's zone a second time.
        EXPECT_EQ(logText().count(QStringLiteral("System Time Zone")), c.logLines.size()) << c.label;
        start.mainWindow()->hide();
    }
}

TEST_F(ProgramStartTest, TheServiceFileNamesThePlatform)
{
    // A service value set in the settings file stands for the service file's.
    ProgramState &state = freshState(QStringLiteral("[General]\nPLATFORM_ID=linuxpc\nOS_NAME=linux\n"));
    Program start(state, *engine);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    // PLATFORM_ID feeds both the user agent and the platform_id parameter checked below. With
    // linuxpc the middle of the user agent changes from the winpc that the first-start test
    // expects.
    EXPECT_EQ(state.identity.UserAgent, u"kalimbara linuxpc/" KALIMBARA_VERSION);
    const QJsonArray provisioning = service.requests(QStringLiteral("/vantor/provision"));
    ASSERT_FALSE(provisioning.isEmpty());
    EXPECT_EQ(FakeOperator::param(provisioning.last(), "platform_id"), u"linuxpc");
    EXPECT_EQ(FakeOperator::param(provisioning.last(), "os_name"), u"linux");
    // Compares what the operator received with what the program holds, so the two cannot drift
    // apart even if the format of the user agent changes.
    EXPECT_EQ(provisioning.last().toObject().value(QStringLiteral("user_agent")).toString(), state.identity.UserAgent);
}

TEST_F(ProgramStartTest, ADataFolderThatCannotBeWrittenIsNamedAndTheStartGoesOn)
{
    // The state is made first because the log folder's path comes from it. Only then can the place
    // be blocked, before the Program that will try to write there.
    ProgramState &state = freshState();
    // A file where the data folder's parent should be: nothing can go there.
    const QString blocked = QFileInfo(state.log.folder()).absolutePath();
    // A folder may already stand at this path, and a file cannot be opened for writing where a
    // folder is. For a log folder /tmp/x/data the blocked path is /tmp/x.
    QDir(blocked).removeRecursively();
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    MessageAnswerer answers;
    Program start(state, *engine);
    EXPECT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    // Guards first() below, which must not be called on an empty list.
    ASSERT_FALSE(answers.texts.isEmpty());
    // Only the first message and its beginning are fixed: the folder has to be named, while the
    // words after it are left open.
    EXPECT_TRUE(answers.texts.first().startsWith(QStringLiteral("Unable to write to the folder ") + state.log.folder()))
        << answers.texts.first().toStdString();
}

TEST_F(ProgramStartTest, SlidersShowTheSavedLevelsAndSetNewOnes)
{
    // The two levels differ from each other and from the 50 that an unset level gets (see the
    // login test), so swapped sliders or ignored settings would both show.
    ProgramState &state = freshState(QStringLiteral("[General]\nSPK_LEVEL=30\nMIC_LEVEL=70\n"));
    Program start(state, *engine);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    MainWindow &main = *start.mainWindow();
    EXPECT_EQ(main.callPage()->levelSlider(0)->value(), 30);
    EXPECT_EQ(main.callPage()->levelSlider(1)->value(), 70);
    // The sound server's own volumes follow: the start put the saved levels
    // there, and a slider moves its device's.
    const auto rawVolume = [](const char *kind) {
        // Asks the sound server itself, not the program. For "sink" this runs "pactl
        // get-sink-volume @DEFAULT_SINK@", whose answer looks like "Volume: front-left: 19661 /
        // 30% / ...".
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-%1-volume").arg(QLatin1String(kind)),
                                             QStringLiteral("@DEFAULT_%1@").arg(QString::fromLatin1(kind).toUpper())});
        pactl.waitForFinished(5000);
        // Takes the first number that stands between a colon and a slash, so 19661 in such an
        // answer: the raw volume of the first channel, not the percentage. Without a match, for
        // instance when pactl could not run, the result is 0.
        const QRegularExpressionMatch first =
            QRegularExpression(QStringLiteral(":\\s*(\\d+)\\s*/")).match(QString::fromUtf8(pactl.readAllStandardOutput()));
        return first.hasMatch() ? first.captured(1).toUInt() : 0u;
    };
    // The expected number goes through the program's own two conversions, level to mixer value to
    // raw volume, so that rounding is the same on both sides.
    EXPECT_EQ(rawVolume("sink"), pulseVolumeFromMixerValue(mixerValueFromLevel(30)));
    EXPECT_EQ(rawVolume("source"), pulseVolumeFromMixerValue(mixerValueFromLevel(70)));
    // setValue emits the slider's change signal synchronously, so the setting and the device are
    // checked at once, with no wait.
    main.callPage()->levelSlider(0)->setValue(20);
    EXPECT_EQ(state.settings.SpkLevel, 20);
    EXPECT_EQ(rawVolume("sink"), pulseVolumeFromMixerValue(mixerValueFromLevel(20)));
    // So far the new level was seen in the settings in memory. The store is read after the window
    // has closed: 20 for the slider that moved, 70 for the one that did not.
    main.close();
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("SPK_LEVEL")), u"20");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("MIC_LEVEL")), u"70");
}

// A settings file of 10 MB (100,000 names) is no file of ours: kept aside
// whole, the log says so, and the start goes on as a first run (its audio
// wizard shows) instead of reading it for minutes.
TEST_F(ProgramStartTest, ATenMegabyteSettingsFileIsKeptAsideAndTheStartGoesOnAsAFirstRun)
{
    // The file says that the wizard is not wanted. If the wizard shows all the same, the file's
    // contents were not taken, which is what the test looks for.
    QByteArray big = "[General]\nAUDIO_WIZARD=\"NO\"\nDEBUG=\"1\"\n";
    // A line takes 96 bytes plus the digits of its number, so the whole comes to 10,088,928 bytes,
    // well over the limit of 1,048,576 named in the log line below.
    for (int i = 0; i < 100000; ++i)
        big += "NAME" + QByteArray::number(i) + "=\"" + QByteArray(88, 'v') + "\"\n";
    ProgramState &state = freshState(QString::fromLatin1(big));
    bool wizardShown = false;
    QTimer user;
    // Plays the user while waitFor runs the event loop below: every 20 ms it looks for the wizard,
    // notes it and closes it, so that a start waiting on the wizard can go on.
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
        {
            if (window->objectName() == u"frmAudioWizard" && window->isVisible())
            {
                wizardShown = true;
                window->close();
            }
        }
    });
    user.start(20);
    Program start(state, *engine);
    QCoro::waitFor(start.run());
    EXPECT_TRUE(wizardShown) << "a first run";
    const QString aside = state.store.filePath() + QStringLiteral(".damaged");
    // The contents are plain ASCII, one byte to a character, so the size of the file kept aside
    // can be compared directly with that of the array.
    EXPECT_EQ(QFileInfo(aside).size(), big.size()) << "kept whole";
    EXPECT_TRUE(logText().contains(QStringLiteral("The settings file was larger than 1048576 bytes: kept aside as ") + aside))
        << logText().toStdString();
}

TEST_F(ProgramStartTest, SecondCopyHandsOverToTheFirst)
{
    ProgramState &state = freshState();
    Program first(state, *engine);
    ASSERT_EQ(QCoro::waitFor(first.run()), ProgramStart::Outcome::LoginShown);

    // The same user and settings folder, a second program.
    ProgramState second(fixture->locations(), std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-TEST")));
    // The second program gets an engine of its own, so nothing it does can disturb the one the
    // first program is using.
    ScriptedEngine secondEngine;
    Program secondStart(second, secondEngine);
    EXPECT_EQ(QCoro::waitFor(secondStart.run()), ProgramStart::Outcome::AnotherCopyRuns);
    first.loginForm()->showMinimized();
    EXPECT_TRUE(waitFor([&] { return !first.loginForm()->isMinimized(); }, 3000));
    EXPECT_EQ(logText().count(QStringLiteral("PC DIALER STARTED")), 2);
    // The copy that gives way must not write the stop marker into the shared log, since the first
    // program is still running.
    EXPECT_FALSE(logText().contains(logStopMarker));
}

// A start during the launcher's wait leaves the launcher and its installer
// alone and ends; with no launcher, a left-over installer is deleted.
TEST_F(ProgramStartTest, ALauncherWithinItsWaitKeepsItsInstaller)
{
    QTemporaryDir cache;
    // Qt takes the cache location on Linux from this variable, so the test points it at a
    // temporary folder that is removed afterwards.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const struct
    {
        const char *label;
        bool launcherRuns;
        ProgramStart::Outcome outcome;
        bool installerKept;
    } cases[] = {
        {"a launcher within its wait", true, ProgramStart::Outcome::Failed, true},
        {"a left-over installer", false, ProgramStart::Outcome::LoginShown, false},
    };
    for (const auto &c : cases)
    {
        ProgramState &state = freshState();
        ASSERT_TRUE(QDir().mkpath(InstallerFile::folder()));
        // An empty file is enough, because the test looks only at whether the installer is still
        // there after the start.
        QFile installer(InstallerFile::path());
        ASSERT_TRUE(installer.open(QIODevice::WriteOnly));
        installer.close();
        // A stand-in launcher: any program run from the launcher's file.
        QDir().mkpath(QFileInfo(state.launcherFile).absolutePath());
        // QFile::copy does not overwrite, so a file from an earlier round would make the copy
        // fail.
        QFile::remove(state.launcherFile);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), state.launcherFile));
        QProcess launcher;
        // Both cases have the launcher's file on disk; they differ only in whether a process runs
        // from it. The file alone must therefore not keep the installer. The 30 seconds of sleep
        // outlast the checks.
        if (c.launcherRuns)
        {
            launcher.start(state.launcherFile, {QStringLiteral("30")});
            ASSERT_TRUE(launcher.waitForStarted());
        }
        MessageAnswerer answers;
        {
            // The inner scope destroys the Program before the checks, so they see the state it
            // leaves behind when it is gone, not just when run() returned.
            Program start(state, *engine);
            EXPECT_EQ(QCoro::waitFor(start.run()), c.outcome) << c.label;
        }
        EXPECT_EQ(QFile::exists(InstallerFile::path()), c.installerKept) << c.label;
        if (c.launcherRuns)
        {
            // The first 29 characters are exactly the expected words; the rest of the message is
            // left open. value(0) gives an empty string if no message came, so the check fails
            // without reading past the list.
            EXPECT_EQ(answers.texts.value(0).left(29), u"An upgrade is being installed") << c.label;
            // False is the good answer here: the process was still running after half a second. It
            // is then killed by the test itself, so that it does not outlive the case.
            EXPECT_FALSE(launcher.waitForFinished(500)) << c.label << ": the launcher was ended";
            launcher.kill();
            launcher.waitForFinished();
        }
        else
            EXPECT_TRUE(answers.texts.isEmpty()) << c.label;
    }
    qunsetenv("XDG_CACHE_HOME");
}

TEST_F(ProgramStartTest, FatalStartsShowTheirMessage)
{
    const struct
    {
        const char *label;
        const char *settings;
        // Called after the operator has been reset and before the Program is made; cases that need
        // a healthy operator leave it null.
        std::function<void(FakeOperator &)> breakService;
        const char *message;
        // Looked for anywhere in the log, whereas message must be the whole text of the one box
        // shown.
        const char *logLine;
    } cases[] = {
        {"letters in the speaker level", "[General]\nDEBUG=1\nSPK_LEVEL=abc\n", nullptr,
         "Error loading configuration (4021)", "Error Reading Registry Values. (4021), String = SPK_LEVEL"},
        {"a time-out that is no number",
         "[General]\nDEBUG=1\nCONNECT_TIMEOUT=fast\nTIME_ZONE=(GMT+01:00) Paris\nSPK_LEVEL=30\nMIC_LEVEL=70\n", nullptr,
         "Error loading configuration (4021)", "Error Reading Registry Values. (4021), String = CONNECT_TIMEOUT"},
        {"every authentication server down", "[General]\nDEBUG=1\n",
         [](FakeOperator &s) {
             for (const char *name : {"A", "B", "C"})
                 s.stopServer(QString::fromLatin1(name));
         },
         // The subscriber chooses Exit over the retry.
         "Unable to contact server (4444)\nTrying again in 10 s", "Authentication API (1) failed. (4444),"},
        {"critical answer from the first server", "[General]\nDEBUG=1\n",
         [](FakeOperator &s) { s.script(QStringLiteral("A"), QStringLiteral("/auth"), FakeOperator::behaviour(QStringLiteral("err"))); },
         "Error loading configuration (5001)", "Authentication API (1) failed. (5001), Critical Error ("},
    };
    for (const auto &c : cases)
    {
        // An earlier case may have stopped the servers or scripted an answer. The order matters:
        // reset, start the three servers, then break what this case wants broken.
        service.call("POST", QStringLiteral("/reset"));
        for (const char *name : {"A", "B", "C"})
            service.call("POST", QStringLiteral("/servers/start"), {{QStringLiteral("server"), QString::fromLatin1(name)}});
        if (c.breakService)
            c.breakService(service);
        ProgramState &state = freshState(QString::fromLatin1(c.settings));
        const bool retryOffered = QString::fromLatin1(c.message).contains(QStringLiteral("(4444)"));
        // The (4444) box offers a retry, and No is its Exit button. Without that answer the start
        // would go on trying and never come to Failed.
        MessageAnswerer answers(retryOffered ? QStringList{QStringLiteral("No")} : QStringList{});
        Program start(state, *engine);
        EXPECT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::Failed) << c.label;
        EXPECT_EQ(answers.texts, QStringList{QString::fromLatin1(c.message)}) << c.label;
        EXPECT_TRUE(logText().contains(QString::fromLatin1(c.logLine))) << c.label;
        // The main window's unload marked the stop; after a failed load it
        // wrote back only what had been loaded: the stored values are as they were.
        EXPECT_TRUE(logText().contains(logStopMarker)) << c.label;
        const QString settings = QString::fromLatin1(c.settings);
        const bool loadFailed = QString::fromLatin1(c.message).contains(QStringLiteral("(4021)"));
        for (const char *name : {"TIME_ZONE", "SPK_LEVEL", "MIC_LEVEL"})
        {
            // The stored values are compared only for the two (4021) cases, where loading the
            // settings failed; for the others the loop ends at the first name.
            if (!loadFailed)
                break;
            // Picks the value out of the settings text the case began with. In the first case
            // SPK_LEVEL must still be "abc", while TIME_ZONE and MIC_LEVEL were not in the text
            // and must read as empty. In the second case the three must be "(GMT+01:00) Paris", 30
            // and 70.
            const QRegularExpression stored(QStringLiteral("\\n%1=([^\\n]*)\\n").arg(QLatin1String(name)));
            const QRegularExpressionMatch before = stored.match(settings);
            EXPECT_EQ(state.store.ReadSetting(QString::fromLatin1(name)), before.hasMatch() ? before.captured(1) : QString())
                << c.label << " " << name;
        }
        EXPECT_FALSE(start.loginForm()->isVisible());
    }
}

// A start before the network is up: every server silent, the start offers to
// try again (and would by itself every 10 s); once one answers, it goes on.
TEST_F(ProgramStartTest, AStartWithEveryServerDownGoesOnOnceOneAnswers)
{
    for (const char *name : {"A", "B", "C"})
        service.stopServer(QString::fromLatin1(name));
    ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\n"));
    Program start(state, *engine);
    QStringList seen;
    int tries = 0;
    // The answerer of this test: "Try again" while down, the second time with a server back.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
        {
            // A box stays visible for a while after it was dealt with, because the click is
            // queued. The property marks it, so the next tick 20 ms later does not count and
            // answer it again.
            if (window->objectName() != u"frmMessageBox" || !window->isVisible() || window->property("answered").isValid())
                continue;
            window->setProperty("answered", true);
            seen << window->findChild<QLabel *>(QStringLiteral("lblMessage"))->text();
            EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("cmdYes"))->text(), u"&Try again");
            EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("cmdNo"))->text(), u"&Exit");
            // At the first box the count becomes 1 and the servers stay down, so the retry fails
            // and a second box comes. At the second, B is started before the click, so that retry
            // finds it. Hence two tries and two "Trying the servers again" lines.
            if (++tries == 2)
                service.call("POST", QStringLiteral("/servers/start"), {{QStringLiteral("server"), QStringLiteral("B")}});
            // Queued until the handler has returned: a click within the loop could close and
            // delete windows that are still in the list being walked.
            QTimer::singleShot(0, window->findChild<QPushButton *>(QStringLiteral("cmdYes")), &QPushButton::click);
        }
    });
    answer.start();
    EXPECT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown) << logText().toStdString();
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(seen.value(0), QStringLiteral("Unable to contact server (4444)\nTrying again in 10 s"));
    EXPECT_TRUE(start.loginForm()->isVisible());
    EXPECT_EQ(logText().count(QStringLiteral(":Trying the servers again\n")), 2);
}

TEST_F(ProgramStartTest, UpgradePolicyDecidesWhatFollows)
{
    // The minimum decides whether a No is accepted. With 9.0.0 and 0.1.0 one No leads to the
    // login; with 9.0.0 and 8.0.0 the same No brings another question, and four of them end the
    // start as Failed. Latest versions 1.0 and 0.9.0 bring no question, and "1.x.0" cannot be read
    // as a version, which ends the start with code 13.
    const struct
    {
        const char *latest;
        const char *minimum;
        QStringList answers;
        ProgramStart::Outcome outcome;
        // Counts the boxes shown, and so must match the answers given in the row. Above 1 it also
        // means that the last box was the one saying the upgrade is required.
        int questions;
        const char *failure = nullptr; // the only message, when the start ends with one
    } cases[] = {
        {KALIMBARA_VERSION, KALIMBARA_VERSION, {}, ProgramStart::Outcome::LoginShown, 0},
        {"1.0", "1.0.0", {}, ProgramStart::Outcome::LoginShown, 0},
        {"0.9.0", "0.9.0", {}, ProgramStart::Outcome::LoginShown, 0},
        {"9.0.0", "0.1.0", {QStringLiteral("No")}, ProgramStart::Outcome::LoginShown, 1},
        {"9.0.0", "8.0.0", {QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("No")},
         ProgramStart::Outcome::Failed, 4},
        // Mandatory, No then Yes on the repeated question: the upgrade window.
        {"9.0.0", "8.0.0", {QStringLiteral("No"), QStringLiteral("Yes")}, ProgramStart::Outcome::Upgrading, 2},
        {"1.x.0", "1.0.0", {}, ProgramStart::Outcome::Failed, 0, "Error loading configuration (13)"},
    };
    for (const auto &c : cases)
    {
        service.call("POST", QStringLiteral("/reset"));
        // The versions are part of the provisioning answer, so they have to be in place before
        // run() asks for it, and after the reset.
        service.setState({{QStringLiteral("provisioning"),
                           QJsonObject{{QStringLiteral("update/latest_version"), QString::fromLatin1(c.latest)},
                                       {QStringLiteral("update/minimum_version"), QString::fromLatin1(c.minimum)}}}});
        ProgramState &state = freshState();
        MessageAnswerer answers(c.answers);
        Program start(state, *engine);
        EXPECT_EQ(QCoro::waitFor(start.run()), c.outcome) << c.latest << " " << c.minimum;
        if (c.failure)
        {
            // Comparing the whole list also proves that no upgrade question came before the
            // failure; the question checks below do not apply to such a row.
            EXPECT_EQ(answers.texts, QStringList{QString::fromLatin1(c.failure)}) << c.latest;
            continue;
        }
        EXPECT_EQ(answers.texts.size(), c.questions) << c.latest << " " << c.minimum;
        if (c.questions > 0)
        {
            EXPECT_EQ(answers.texts.first(), u"A new version exists would you like to upgrade?");
        }
        if (c.questions > 1)
        {
            EXPECT_EQ(answers.texts.last(), u"Upgrade is required for the service to work.  Go back to the Upgrade Screen?");
        }
    }
}

TEST_F(ProgramStartTest, EmptyBoxesGiveTheirNotices)
{
    ProgramState &state = freshState();
    Program start(state, *engine);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    LoginForm &login = *start.loginForm();
    // Made after the start, so that it gathers just the notices of the login form: the user name
    // is missed at the first click, the password at the second.
    MessageAnswerer answers;
    login.loginButton()->click();
    login.userNameBox()->setText(QStringLiteral("15551234567"));
    login.loginButton()->click();
    EXPECT_EQ(answers.texts, (QStringList{QStringLiteral("Please Enter Username"), QStringLiteral("Please Enter Password")}));
    EXPECT_TRUE(login.loginButton()->isEnabled());
    EXPECT_TRUE(engine->entries(QStringLiteral("sipx")).isEmpty()) << "nothing was sent";

    // Enter presses Login once, from a box or from the check box.
    login.userNameBox()->clear();
    // The check box is tried too because it handles keys itself, and Enter there has to log in as
    // it does from a text box.
    const QList<QWidget *> enterFrom = {login.userNameBox(), login.saveBox()};
    for (QWidget *from : enterFrom)
    {
        answers.texts.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // sendEvent delivers the key directly and returns when it has been handled, so no focus or
        // waiting is needed. Were the key acted on by both the widget and the form, two notices
        // would be listed and the comparison would fail.
        QCoreApplication::sendEvent(from, &enter);
        EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Please Enter Username")}) << from->objectName().toStdString();
    }
}

TEST_F(ProgramStartTest, ALoginThatCannotStartGivesTheFormBackWithItsCode)
{
    ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\n"));
    Program start(state, *engine);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    LoginForm &login = *start.loginForm();
    // While the login runs the wait pointer is the form's alone, never the
    // program's override cursor (which would show over a notice too).
    bool overriddenWhileBusy = true;
    Qt::CursorShape formPointerWhileBusy = Qt::BlankCursor;
    // Replaces the real login start. It notes the pointers while the form is busy and then throws,
    // so the test also shows that an exception does not leave the form disabled or with the wait
    // pointer.
    login.setLoginStarter([&](const LoginInput &) -> LoginStart {
        overriddenWhileBusy = QApplication::overrideCursor() != nullptr;
        formPointerWhileBusy = login.cursor().shape();
        throw std::runtime_error("no engine");
    });
    login.userNameBox()->setText(QStringLiteral("15551234567"));
    login.passwordBox()->setText(QStringLiteral("4321"));
    login.loginButton()->click();
    EXPECT_FALSE(overriddenWhileBusy);
    EXPECT_EQ(formPointerWhileBusy, Qt::WaitCursor);
    EXPECT_EQ(login.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(login.message(), QStringLiteral("Login Failed. Error Code = ") + state.apiClient.session.sApiCode);
    // Needed beside the check above, which would also pass if the code were empty on both sides.
    EXPECT_FALSE(state.apiClient.session.sApiCode.isEmpty());
    EXPECT_TRUE(login.loginButton()->isEnabled());
    EXPECT_EQ(start.callPage()->statusText(), u"Try Register Again");
    EXPECT_TRUE(logText().contains(QStringLiteral(":Get Balance- HTTP Request Time Out\n")));
}

namespace
{
    // Start and login over the real engine against a sipp encryption server.
    class LoginTest : public ProgramStartTest
    {
    protected:
        // The peer has to run before the provisioning is set, because its address goes into it,
        // and both must be done before a test calls run(). A failed ASSERT here makes gtest skip
        // the test's body.
        void SetUp() override
        {
            ProgramStartTest::SetUp();
            SippPeer::Options options;
            options.scenario = QStringLiteral("registrar_by_uri.xml");
            // The password must be the one the tests type into the login form.
            options.keys = {{QStringLiteral("other_code"), QStringLiteral("200")}, {QStringLiteral("password"), QStringLiteral("4321")}};
            encryption = std::make_unique<SippPeer>(options);
            QString error;
            ASSERT_TRUE(encryption->start(&error)) << error.toStdString();
            // The encryption server is the sipp peer, while the SIP server is a free local port on
            // which the fixture starts nothing.
            service.setState({{QStringLiteral("provisioning"),
                               QJsonObject{{QStringLiteral("encryption/server"), encryption->address()},
                                           {QStringLiteral("sip/server"),
                                            QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())}}}});
        }

        // Runs the start and logs in as the fake operator's subscriber.
        void logIn(Program &start)
        {
            ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
            LoginForm &login = *start.loginForm();
            login.userNameBox()->setText(QStringLiteral("15551234567"));
            login.passwordBox()->setText(QStringLiteral("4321"));
            login.loginButton()->click();
            // The main window becoming visible is the sign that the login went through. The login
            // runs on after the click returns, so it is waited for, and a failure prints the
            // form's message and the log.
            ASSERT_TRUE(waitFor([&] { return start.mainWindow()->isVisible(); }, 15000))
                << login.message().toStdString() << logText().toStdString();
        }

        std::unique_ptr<SippPeer> encryption;
    };
}

TEST_F(LoginTest, LoginReachesTheMainWindowWithTheBalance)
{
    ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\n"));
    // Declared before the Program, so it is destroyed after it and outlives the program that uses
    // it.
    LinphoneEngine real(fixture->path(QStringLiteral("engine")), nullptr);
    Program start(state, real);
    logIn(start);
    MainWindow &main = *start.mainWindow();
    EXPECT_EQ(main.balanceText(), u"12.50");
    EXPECT_EQ(main.welcomeText(), u"Welcome 15551234567");
    EXPECT_EQ(main.callPage()->statusText(), u"Ready...");
    // The line's mark says where it stands, and the tray's tip with it.
    EXPECT_EQ(main.lineStateText(), u"Connected to the server");
    EXPECT_EQ(main.trayIcon().toolTip(), u"KALIMBARA - 15551234567, 12.50\nConnected to the server");
    EXPECT_FALSE(start.loginForm()->isVisible());
    EXPECT_TRUE(logText().contains(QStringLiteral(":User Login Successful\n")));
    EXPECT_GE(state.settings.ClientPort, 5050);

    // Exit: asked, hidden at once, ended a second later with the settings saved.
    MessageAnswerer answers({QStringLiteral("Yes")});
    bool ended = false;
    // Connected before askToExit(), so the signal cannot be missed however soon it comes. The
    // hidden window and bExiting are checked at once, and the end is waited for.
    QObject::connect(&start, &Program::finished, [&] { ended = true; });
    main.askToExit();
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Do you want to exit?")});
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(state.bExiting);
    EXPECT_TRUE(waitFor([&] { return ended; }, 3000));
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("TIME_ZONE")), state.settings.TimeZone);
    // The settings file named no levels, so 50 is the program's default, written out when it
    // ended.
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("SPK_LEVEL")), u"50");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("MIC_LEVEL")), u"50");
    EXPECT_TRUE(logText().contains(logStopMarker));
}

// The balance that ends the login is awaited: closing the login form
// meanwhile ends the program at once, with the stop marker and nothing after.
TEST_F(LoginTest, ExitDuringASlowBalanceEndsAtOnce)
{
    ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\n"));
    LinphoneEngine real(fixture->path(QStringLiteral("engine")), nullptr);
    Program start(state, real);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    // Set once the login form is up, so the start itself is not affected. Six seconds is far
    // beyond the one second allowed for the end below, so a program that waited for the balance
    // would fail.
    service.scriptAlways(QStringLiteral("*"), FakeOperator::balancePath,
                         FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 6}}));
    LoginForm &login = *start.loginForm();
    login.userNameBox()->setText(QStringLiteral("15551234567"));
    login.passwordBox()->setText(QStringLiteral("4321"));
    login.loginButton()->click();
    // The request has to have reached the operator before the form is closed; otherwise the test
    // would end the login at some earlier step.
    ASSERT_TRUE(waitFor([&] { return !service.requests(FakeOperator::balancePath).isEmpty(); }, 15000))
        << logText().toStdString();

    bool ended = false;
    QObject::connect(&start, &Program::finished, [&] { ended = true; });
    emit login.closeRequested();
    EXPECT_TRUE(waitFor([&] { return ended; }, 1000));
    const QString log = logText();
    // The marker must be the very last line, so anything the abandoned login logged after the end
    // would show here.
    EXPECT_TRUE(log.endsWith(logStopMarker + u'\n')) << log.right(400).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("User Login Successful")));
    EXPECT_FALSE(start.mainWindow()->isVisible());
}

// Logout or shutdown sends SIGTERM: the program ends as its Exit does, the
// registration withdrawn, the settings saved, no socket left behind.
TEST_F(LoginTest, SigtermEndsAsExitDoes)
{
    ProgramState &state = freshState(QStringLiteral("[General]\nDEBUG=1\n"));
    LinphoneEngine real(fixture->path(QStringLiteral("engine")), nullptr);
    // Held by pointer so that the test can destroy the program itself and then look whether its
    // socket file has gone.
    auto start = std::make_unique<Program>(state, real);
    logIn(*start);
    const QString socket = QDir::tempPath() + u'/' + start->instanceSocketName();
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();

    TerminationSignals endingSignals;
    // Must be installed before the raise below: by default SIGTERM would end the whole test
    // process.
    ASSERT_TRUE(endingSignals.install());
    QObject::connect(&endingSignals, &TerminationSignals::received, start.get(), &Program::endOnSignal);
    bool ended = false;
    QObject::connect(start.get(), &Program::finished, [&] { ended = true; });
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::raise(SIGTERM);
    // The longer wait tells a program that never ends from one that is merely slow; the limit that
    // counts is the 2 seconds checked next.
    ASSERT_TRUE(waitFor([&] { return ended; }, 5000));
    EXPECT_LT(sinceSignal.elapsed(), 2000);
    start.reset();
    EXPECT_FALSE(QFileInfo::exists(socket));
    EXPECT_TRUE(logText().contains(QStringLiteral("Ending on signal %1").arg(SIGTERM)));
    EXPECT_TRUE(logText().contains(logStopMarker));
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("SPK_LEVEL")), u"50");
    // The un-REGISTER reached the server through which the line registered.
    EXPECT_TRUE(waitFor([&] {
        for (const QString &message : encryption->received(QStringLiteral("REGISTER ")))
        {
            if (message.contains(QStringLiteral("Expires: 0")) || message.contains(QStringLiteral("expires=0")))
                return true;
        }
        return false;
    }, 3000)) << encryption->messages().right(2000).toStdString();
}

TEST_F(LoginTest, BalanceServersDownStillReachTheMainWindow)
{
    ProgramState &state = freshState();
    LinphoneEngine real(fixture->path(QStringLiteral("engine")), nullptr);
    Program start(state, real);
    ASSERT_EQ(QCoro::waitFor(start.run()), ProgramStart::Outcome::LoginShown);
    // Stopped between the start and the click, which is why logIn() is not used: the start needs
    // the servers, and the login must then do without them.
    for (const char *name : {"A", "B", "C"})
        service.stopServer(QString::fromLatin1(name));
    LoginForm &login = *start.loginForm();
    login.userNameBox()->setText(QStringLiteral("15551234567"));
    login.passwordBox()->setText(QStringLiteral("4321"));
    login.loginButton()->click();
    ASSERT_TRUE(waitFor([&] { return start.mainWindow()->isVisible(); }, 30000)) << login.message().toStdString();
    // The error code stands where the amount would be: failing to fetch the balance does not fail
    // the login.
    EXPECT_EQ(start.mainWindow()->balanceText(), u"Error (4444)");
}
