// The upgrade as the subscriber meets it: the start's question, the upgrade
// window over the fake operator, its questions, and the launcher running a
// small installer script once the program has handed over.
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/upgrade/installer_file.h"
#include "gui/chrome/window_chrome.h"
#include "gui/main_window/main_window.h"
#include "gui/startup/login_form.h"
#include "gui/upgrade/upgrade_window.h"
#include "support/loopback_tcp.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "test_support.h"

namespace
{
    const QString downloadPath = QStringLiteral("/download/_ZQUP__UG.exe");
    const QString startQuestion = QStringLiteral("A new version exists would you like to upgrade?");

    QString refusingUrl()
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(refusingLoopbackPort()) + downloadPath;
    }

    class UpgradeWindowTest : public testing::Test, public ProgramOnOperator<>
    {
    protected:
        // The order matters: the operator has to be up before its state is set, and the cache
        // folder and launcher must be in place before a test builds its Program.
        void SetUp() override
        {
            // A fatal assertion inside a helper only returns from that helper. The wrapper ends
            // SetUp as well, so nothing below runs against an operator that failed to start.
            ASSERT_NO_FATAL_FAILURE(requireOperatorWithoutBus());
            // The installer's folder is this test's own; the launcher, a child, finds it there too.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
            freshState(QStringLiteral("[General]\nDEBUG=1\n"));
            // A launcher of its own: every program start ends one running from the build's folder.
            QDir().mkpath(fixture->path(QStringLiteral("bin")));
            // QFile::copy creates no folders and refuses to overwrite, so the bin folder has to
            // exist first.
            ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kalimbara-launcher"),
                                    fixture->state().launcherFile));
            // The installer notes its arguments and when it ran.
            const QByteArray script = "#!/bin/sh\necho \"$#|$*|$(date +%s%3N)\" >> '" + QFile::encodeName(record())
                                      + "'\n";
            // One run appends a line such as "1|/S|1700000000000": argument count, arguments,
            // epoch milliseconds. Because the script appends, a second run would stay visible: the
            // text would then split at "|" into five fields instead of three. Base64 lets the
            // script travel inside the JSON state.
            service.setState({{QStringLiteral("installer_base64"), QString::fromLatin1(script.toBase64())}});
        }

        QString record() const { return folder.path() + QStringLiteral("/installer-ran.txt"); }

        // The operator announces a newer version; the minimum makes it mandatory or not.
        void announce(bool mandatory, const QStringList &downloads)
        {
            // Whether the upgrade is mandatory rests on the running program's version lying
            // between the two minimums: below 8.0.0 it must upgrade, while 0.1.0 leaves it the
            // choice. The download URLs are tried in the order given.
            service.setState({{QStringLiteral("provisioning"),
                               QJsonObject{{QStringLiteral("update/latest_version"), QStringLiteral("9.0.0")},
                                           {QStringLiteral("update/minimum_version"),
                                            mandatory ? QStringLiteral("8.0.0") : QStringLiteral("0.1.0")},
                                           {QStringLiteral("update/download"), QJsonArray::fromStringList(downloads)}}}});
        }

        QString logText() const { return dailyLogText(fixture->state()); }

        QTemporaryDir cache;
    };
}

TEST_F(UpgradeWindowTest, YesFetchesTheInstallerAndTheLauncherRunsItOnceTheProgramHasGone)
{
    const QString refused = refusingUrl();
    const QString good = service.urls(downloadPath).at(1);
    announce(false, {refused, good});
    MessageAnswerer answers({QStringLiteral("Yes")});
    Program program(fixture->state(), *engine);
    bool finished = false;
    QObject::connect(&program, &Program::finished, [&] { finished = true; });
    ASSERT_EQ(QCoro::waitFor(program.run()), ProgramStart::Outcome::Upgrading);
    EXPECT_EQ(answers.texts, QStringList{startQuestion});
    UpgradeWindow *window = program.upgradeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(program.loginForm()->isVisible());
    EXPECT_EQ(program.loginForm()->tag(), LoginForm::Tag::None);

    ASSERT_TRUE(waitFor([&] { return finished; }, 20000));
    const qint64 handedOver = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(window->progressLabel()->text(), u"Download completed.");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(program.mainWindow()->isVisible());
    const QString log = logText();
    const qsizetype first = log.indexOf(QStringLiteral(":URL =") + refused + u'\n');
    const qsizetype failure = log.indexOf(QStringLiteral(":Upgrade API failed. (4444),"), first);
    const qsizetype dashes = log.indexOf(u':' + LogDashes + u'\n', failure);
    const qsizetype second = log.indexOf(QStringLiteral(":URL =") + good + u'\n', dashes);
    EXPECT_TRUE(first >= 0 && failure > first && dashes > failure && second > dashes) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(":Upgrade Download Successful.")));
    EXPECT_FALSE(log.contains(logStopMarker)) << "the main window's closing work does not run on this path";
    EXPECT_TRUE(QFile::exists(InstallerFile::path())) << "left for the launcher";

    // The launcher waits three seconds, then runs the installer with "/S" alone.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 10000));
    QFile ran(record());
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    const QStringList fields = QString::fromUtf8(ran.readAll()).trimmed().split(u'|');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields.at(0), u"1");
    EXPECT_EQ(fields.at(1), u"/S");
    const qint64 ranAt = fields.at(2).toLongLong();
    EXPECT_GE(ranAt - handedOver, 2500);
    EXPECT_LE(ranAt - handedOver, 8000);
}

TEST_F(UpgradeWindowTest, FailuresAndCancelsAskWhatFollows)
{
    const auto err = FakeOperator::behaviour(
        QStringLiteral("err"),
        {{QStringLiteral("body"), QStringLiteral("<html><body>ERR: Not for you</body></html>")}});
    const auto slow = FakeOperator::behaviour(QStringLiteral("delay"), {{QStringLiteral("seconds"), 10}});
    const auto missing = FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("status"), 404}});
    const struct
    {
        const char *label;
        bool mandatory;
        QJsonObject download; // on every server
        bool cancel;          // the close picture, once the download runs
        QStringList answers;  // after the start's "Yes"
        const char *question;
        bool backToLogin;
        int downloadRequests;
    } cases[] = {
        {"the service refuses: no other URL",
         false,
         err,
         false,
         {QStringLiteral("Yes")},
         "Optional upgrade failed (5041) Continue?",
         true,
         1},
        {"optional, cancelled, go on",
         false,
         slow,
         true,
         {QStringLiteral("Yes")},
         "Optional upgrade cancelled. Continue?",
         true,
         1},
        {"optional, cancelled, stop",
         false,
         slow,
         true,
         {QStringLiteral("No")},
         "Optional upgrade cancelled. Continue?",
         false,
         1},
        {"optional, every URL fails, stop",
         false,
         missing,
         false,
         {QStringLiteral("No")},
         "Optional upgrade failed (4444) Continue?",
         false,
         3},
        {"mandatory, every URL fails",
         true,
         missing,
         false,
         {QStringLiteral("Yes")},
         "Mandatory upgrade failed (4444) Please try again.",
         false,
         3},
        {"mandatory, cancelled", true, slow, true, {QStringLiteral("Yes")}, "Mandatory upgrade cancelled.", false, 1},
    };
    for (const auto &c : cases)
    {
        service.call("POST", QStringLiteral("/script/clear"));
        service.clearRequests();
        for (const char *server : {"A", "B", "C"})
            service.script(QString::fromLatin1(server), downloadPath, c.download);
        announce(c.mandatory, service.urls(downloadPath));
        fixture->reset();
        MessageAnswerer answers(QStringList{QStringLiteral("Yes")} + c.answers);
        Program program(fixture->state(), *engine);
        bool finished = false;
        QObject::connect(&program, &Program::finished, [&] { finished = true; });
        ASSERT_EQ(QCoro::waitFor(program.run()), ProgramStart::Outcome::Upgrading) << c.label;
        UpgradeWindow *window = program.upgradeWindow();
        if (c.cancel)
        {
            ASSERT_TRUE(waitFor([&] { return service.requests(downloadPath).size() == 1; }, 5000)) << c.label;
            emit window->closePicture()->clicked();
        }
        ASSERT_TRUE(
            waitFor([&] { return answers.texts.size() == 2 && (finished || program.loginForm()->isVisible()); }, 20000))
            << c.label << " " << answers.texts.join(u'|').toStdString();
        EXPECT_EQ(answers.texts.at(1), QString::fromLatin1(c.question)) << c.label;
        EXPECT_EQ(program.loginForm()->isVisible(), c.backToLogin) << c.label;
        EXPECT_EQ(finished, !c.backToLogin) << c.label;
        EXPECT_FALSE(window->isVisible()) << c.label;
        EXPECT_EQ(service.requests(downloadPath).size(), c.downloadRequests) << c.label;
        EXPECT_FALSE(QFile::exists(InstallerFile::path())) << c.label;
        // Ending, the main window did its closing work.
        EXPECT_EQ(logText().count(logStopMarker), c.backToLogin ? 0 : 1) << c.label;
        if (c.backToLogin)
            program.mainWindow()->close();
        QFile::remove(fixture->state().log.folder() + u'/' + fixture->state().log.dailyFileName());
    }
}

TEST_F(UpgradeWindowTest, ALauncherThatCannotStartIsAFailedDownload)
{
    // Takes away the copy SetUp made, so the download itself can succeed and only the handover
    // fails.
    ASSERT_TRUE(QFile::remove(fixture->state().launcherFile));
    // A single URL leaves nothing to fall back on, so the failure leads straight to the question.
    announce(false, {service.urls(downloadPath).at(0)});
    MessageAnswerer answers({QStringLiteral("Yes"), QStringLiteral("Yes")});
    Program program(fixture->state(), *engine);
    ASSERT_EQ(QCoro::waitFor(program.run()), ProgramStart::Outcome::Upgrading);
    ASSERT_TRUE(waitFor([&] { return answers.texts.size() == 2 && program.loginForm()->isVisible(); }, 20000))
        << answers.texts.join(u'|').toStdString();
    // The same code as when every URL fails; only the log entry checked next tells the two causes
    // apart.
    EXPECT_EQ(answers.texts.at(1), u"Optional upgrade failed (4444) Continue?");
    EXPECT_TRUE(logText().contains(QStringLiteral(":The launcher could not be started: ") + fixture->state().launcherFile));
    EXPECT_FALSE(QFile::exists(InstallerFile::path())) << "nothing is left that nobody would run";
    // The second "Yes" kept the program running, so the test has to close it itself.
    program.mainWindow()->close();
}
