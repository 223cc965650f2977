// The installer download against the fake operator over real HTTP(S): the
// walk over the download URLs, what counts as a failed attempt, the signature.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/upgrade/installer_file.h"
#include "core/upgrade/upgrade_download.h"
#include "support/fake_operator.h"
#include "support/loopback_tcp.h"
#include "test_support.h"

namespace
{
    // Serves both as the tail of the URLs built by hand and as the key under which the service
    // scripts answers and counts requests, so the two have to stay the same string.
    const QString downloadPath = QStringLiteral("/download/_ZQUP__UG.exe");
    // Short text, so a saved copy can be compared byte for byte: 10 bytes for the first line and
    // 15 for the second, 25 in all.
    const QByteArray installer = QByteArrayLiteral("#!/bin/sh\necho installed\n");

    // A loopback port nothing listens on: connecting there is refused.
    QString refusingUrl()
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(refusingLoopbackPort()) + downloadPath;
    }

    // What one run() saw. An empty failedCode means that no failure was signalled, and run()
    // relies on this to know when to stop waiting. The two -1 values mean that no progress signal
    // came, which a real 0 could not tell.
    struct Result
    {
        bool succeeded = false;
        QString failedCode;
        QStringList texts;     // the progress lines, in order
        qint64 lastValue = -1; // the bar at the end
        qint64 lastMaximum = -1;
    };

    // Each test gets a fresh service, cache folder and program state. run() drives one download to
    // its end and hands back what was signalled; the rest is read from the log, the saved file and
    // the service's list of requests.
    class UpgradeDownloadTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure here makes the test framework skip the test body, so no test runs
            // against a service that did not come up.
            ASSERT_TRUE(service.started()) << service.startError().toStdString();
            // The installer's folder is this test's own.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
            start();
        }

        // A program on the service, with extra settings (service values among them).
        void start(const QString &settings = {})
        {
            // The extra settings land at the end of the [General] section, so each must be a whole
            // KEY=value line with its own line break. The file is written before the reset, so
            // that the new state starts with it in place.
            fixture.writeSettingsFileText(QStringLiteral("[General]\nDEBUG=1\n%1").arg(settings).toUtf8());
            ProgramState &state = fixture.reset();
            state.settings.Debug = QStringLiteral("1");
            state.log.WriteLogMarker(QStringLiteral("test start"));
            service.pointAt(state);
            state.config.DownloadUrls = service.urls(downloadPath);
            // The bytes travel as base64 because the service takes its state as JSON, which holds
            // text only.
            service.setState({{QStringLiteral("installer_base64"), QString::fromLatin1(installer.toBase64())}});
            // Comes last, so that the request counts in a test start from zero and hold nothing
            // from the setup.
            service.clearRequests();
        }

        // Asks the fixture every time instead of keeping a reference, since start() may run twice
        // in one test and resets the state each time.
        ProgramState &state() { return fixture.state(); }

        // Blocks until the download has signalled success or failure. The URLs replace the ones
        // start() put in the state, in the order in which they are to be tried.
        Result run(const QStringList &urls, qint64 maxBytes = UpgradeDownload::defaultMaxBytes)
        {
            state().config.DownloadUrls = urls;
            UpgradeDownload download(state());
            download.setMaxBytes(maxBytes);
            Result result;
            // All three handlers are connected before start() is called, so a signal sent straight
            // from start() is not lost. They write to the local result by reference, which holds
            // because run() does not return before the wait is over.
            QObject::connect(&download, &UpgradeDownload::succeeded, [&] { result.succeeded = true; });
            QObject::connect(&download, &UpgradeDownload::failed, [&](const QString &code) { result.failedCode = code; });
            QObject::connect(&download, &UpgradeDownload::progressChanged,
                             [&](qint64 value, qint64 maximum, const QString &text) {
                                 // Texts pile up while value and maximum are overwritten, so after
                                 // the run the two numbers are those of the last signal.
                                 result.texts << text;
                                 result.lastValue = value;
                                 result.lastMaximum = maximum;
                             });
            download.start();
            // A fatal assertion cannot be used in a function that returns a value. After a timeout
            // the result goes back with neither success nor code set, and the caller's own checks
            // fail too.
            EXPECT_TRUE(waitFor([&] { return result.succeeded || !result.failedCode.isEmpty(); }, 20000));
            return result;
        }

        // The log keeps growing over the runs of one test. A check after a second run therefore
        // needs either a count taken beforehand or a text that only this run can write.
        QString logText() { return dailyLogText(state()); }
        // The failed attempts' lines, for a failure's message.
        std::string failureLines()
        {
            return logText().split(u'\n').filter(QStringLiteral("Upgrade API failed")).join(u'\n').toStdString();
        }

        // A missing file and an empty one both give an empty array. That is enough to compare with
        // the expected bytes, but tests that want no file at all ask QFile::exists() instead.
        QByteArray savedInstaller() const
        {
            QFile file(InstallerFile::path());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        // Declared before the service because members are built in order and the service's
        // arguments use keys.path(). Destruction runs the other way, so the key folder outlives
        // the service.
        QTemporaryDir keys;
        // Signs its installer with a key pair of its own making.
        FakeOperator service{QStringLiteral("A:https,B:https,C:https"),
                             {QStringLiteral("--sign-key"), keys.path() + QStringLiteral("/upgrade-key.pem")}};
        QTemporaryDir cache;
        StateFixture fixture;
    };
}

TEST_F(UpgradeDownloadTest, ARefusedConnectionFailsOverToTheNextUrl)
{
    const QString refused = refusingUrl();
    // Index 1 is server B; index 0 is server A, the one the other tests script to misbehave.
    const QString good = service.urls(downloadPath).at(1);
    const Result result = run({refused, good});
    ASSERT_TRUE(result.succeeded) << result.failedCode.toStdString();

    const QString log = logText();
    // The line break at the end makes the whole URL match, not just the start of a longer one.
    const qsizetype first = log.indexOf(QStringLiteral(":URL =") + refused + u'\n');
    const qsizetype failure = log.indexOf(QStringLiteral(":Upgrade API failed. (4444),"));
    // Searched from the failure onwards, since the same dashes may also stand earlier in the log.
    const qsizetype dashes = log.indexOf(QStringLiteral(":") + LogDashes + u'\n', failure);
    const qsizetype second = log.indexOf(QStringLiteral(":URL =") + good + u'\n');
    EXPECT_LT(log.indexOf(QStringLiteral("TRYING UPGRADE")), first);
    // A text that is not found gives -1, and the chain catches it: first must be at least 0 and
    // every later position greater than the one before.
    EXPECT_TRUE(first >= 0 && first < failure && failure < dashes && dashes < second) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(":RESULT = Download Started...")));
    EXPECT_TRUE(log.contains(QStringLiteral(":Upgrade Download Successful.")));
    EXPECT_TRUE(log.contains(QStringLiteral(":*Status* 200 Content Type: application/octet-stream")));
    EXPECT_EQ(state().LastErrorCode, u"4444") << "the failed attempt's code stays";

    // Saved whole, executable by its owner alone, in a folder of its owner alone.
    EXPECT_EQ(savedInstaller(), installer);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(InstallerFile::path()).constData(), &info), 0);
    // The mask drops the file type bits that stat() puts in the same field and leaves the
    // permissions: 0700 is read, write and execute for the owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(InstallerFile::folder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // One request, because the refused attempt went to a port outside the service and left no
    // trace there.
    EXPECT_EQ(service.requests(downloadPath).size(), 1);
    EXPECT_EQ(service.requests(downloadPath).at(0).toObject().value(QStringLiteral("user_agent")).toString(),
              state().identity.UserAgent);
}

TEST_F(UpgradeDownloadTest, AnythingButTheWholeInstallerIsAFailedAttemptThatLeavesNoFile)
{
    const struct
    {
        const char *label;
        QJsonObject behaviour;
        const char *description;
    } cases[] = {
        {"a 404 answer",
         FakeOperator::behaviour(QStringLiteral("raw"),
                                 {{QStringLiteral("status"), 404},
                                  {QStringLiteral("content_type"), QStringLiteral("application/octet-stream")},
                                  {QStringLiteral("body"), QStringLiteral("missing")}}),
         "a body that is not the installer, under an error status"},
        {"an HTML error page without ERR:",
         FakeOperator::behaviour(QStringLiteral("raw"),
                                 {{QStringLiteral("status"), 500},
                                  {QStringLiteral("content_type"), QStringLiteral("text/html")},
                                  {QStringLiteral("body"), QStringLiteral("<html><body>Oops</body></html>")}}),
         "a server error page is not the service's refusal"},
        {"an answer cut short", FakeOperator::behaviour(QStringLiteral("truncate"), {{QStringLiteral("bytes"), 5}}),
         "fewer bytes than the announced length"},
        {"a closed connection", FakeOperator::behaviour(QStringLiteral("close")),
         "no answer at all"},
    };
    for (const auto &c : cases)
    {
        // Each case scripts five answers and may use fewer. Without the clearing, those left over
        // would be served to the next case.
        service.call("POST", QStringLiteral("/script/clear"));
        // Qt asks again after a connection closed early.
        service.script(QStringLiteral("A"), downloadPath, c.behaviour, 5);
        // Every case logs the same code, so only a count that grows shows that this run logged a
        // failure of its own.
        const qsizetype failuresBefore = logText().count(QStringLiteral("Upgrade API failed. (4444),"));
        const Result result = run({service.urls(downloadPath).at(0)});
        EXPECT_EQ(result.failedCode, u"4444") << c.label << " (" << c.description << ")";
        EXPECT_GT(logText().count(QStringLiteral("Upgrade API failed. (4444),")), failuresBefore)
            << c.label << " (" << c.description << "): a failed attempt is logged";
        EXPECT_FALSE(QFile::exists(InstallerFile::path())) << c.label << " (" << c.description << ")";
    }

    // Neither plain http to another machine nor an answer over the size bound.
    EXPECT_EQ(run({QStringLiteral("http://192.0.2.1/installer")}).failedCode, u"4444");
    // The code is 4444 for every kind of failed attempt, so the reason in the log is what shows
    // that the scheme was turned down. The address is from a range reserved for documentation.
    EXPECT_TRUE(logText().contains(QStringLiteral("Upgrade API failed. (4444),Only https is allowed")));
    EXPECT_EQ(run({service.urls(downloadPath).at(0)}, 10).failedCode, u"4444");
    EXPECT_FALSE(QFile::exists(InstallerFile::path()));
}

TEST_F(UpgradeDownloadTest, ARedirectIsFollowedOnlyWithinItsScheme)
{
    const auto redirectTo = [](const QString &target) {
        return FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("status"), 302},
                                                               {QStringLiteral("content_type"), QStringLiteral("text/html")},
                                                               {QStringLiteral("location"), target}});
    };
    const QString first = service.urls(downloadPath).at(0);
    // Server A sends the client on to server B, both over https, so the scheme stays the same and
    // the installer arrives through a single listed URL.
    service.script(QStringLiteral("A"), downloadPath, redirectTo(service.urls(downloadPath).at(1)));
    EXPECT_TRUE(run({first}).succeeded) << failureLines();
    EXPECT_EQ(savedInstaller(), installer);

    // From https to plain http, even on this machine: refused, and nothing is fetched there.
    const QString plain = QStringLiteral("http://127.0.0.1:%1").arg(service.port(QStringLiteral("B"))) + downloadPath;
    service.script(QStringLiteral("A"), downloadPath, redirectTo(plain));
    // Drops the requests of the redirected run above, so that the count below covers the refused
    // redirect alone.
    service.clearRequests();
    EXPECT_EQ(run({first}).failedCode, u"4444");
    EXPECT_TRUE(logText().contains(QStringLiteral("Upgrade API failed. (4444),Redirect to %1 refused").arg(plain)))
        << failureLines();
    EXPECT_EQ(service.requests(downloadPath).size(), 1);
    // The run before had saved an installer at this path, so its absence shows that a failed run
    // also removes an older copy.
    EXPECT_FALSE(QFile::exists(InstallerFile::path()));
}

TEST_F(UpgradeDownloadTest, TheServicesRefusalEndsTheWalkAtOnce)
{
    service.script(QStringLiteral("A"), downloadPath,
                   FakeOperator::behaviour(QStringLiteral("err"),
                                           {{QStringLiteral("body"),
                                             QStringLiteral("<html><body>ERR: No upgrade for you</body></html>")}}));
    // All the service's URLs are handed over, so a single request proves that the refusal ended
    // the walk and not a lack of further URLs. A failed attempt with 4444 would have gone on to
    // the next one.
    const Result result = run(service.urls(downloadPath));
    EXPECT_EQ(result.failedCode, u"5041");
    EXPECT_EQ(state().LastErrorCode, u"5041");
    EXPECT_EQ(service.requests(downloadPath).size(), 1) << "no other URL is tried";
    // The log holds the text without the HTML tags around it in the answer.
    EXPECT_TRUE(logText().contains(QStringLiteral(":Upgrade API failed. (5041),ERR: No upgrade for you\n")));
    EXPECT_FALSE(QFile::exists(InstallerFile::path()));
}

TEST_F(UpgradeDownloadTest, WithTheOperatorsKeyOnlyASignedInstallerIsKept)
{
    const QJsonValue serviceState = service.call("GET", QStringLiteral("/state"));
    const QString publicKey = serviceState.toObject().value(QStringLiteral("upgrade_public_key")).toString();
    ASSERT_FALSE(publicKey.isEmpty()) << "the fixture's service signs its installer";
    // The key can be asked for only once the service is running, so the program is started a
    // second time with the key in its settings.
    start(QStringLiteral("UPGRADE_PUBLIC_KEY=%1\n").arg(publicKey));

    const QStringList urls = service.urls(downloadPath).mid(0, 2);
    EXPECT_TRUE(run(urls).succeeded);
    EXPECT_EQ(savedInstaller(), installer);
    // Signature requests are counted under their own path, apart from those for the installer.
    EXPECT_EQ(service.requests(downloadPath + QStringLiteral(".sig")).size(), 1);

    // A bad signature on the first server: the second server's installer is taken.
    service.script(QStringLiteral("A"), downloadPath + QStringLiteral(".sig"),
                   FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("content_type"),
                                                                    QStringLiteral("application/octet-stream")},
                                                                   {QStringLiteral("body"), QString(64, u'x')}}));
    service.clearRequests();
    EXPECT_TRUE(run(urls).succeeded);
    EXPECT_TRUE(
        logText().contains(QStringLiteral(":Upgrade API failed. (4444),The installer's signature does not verify")))
        << failureLines();
    // One installer request to each server: the signature is judged after the download, so a bad
    // one costs a whole attempt and the walk then moves on to server B.
    EXPECT_EQ(service.requests(downloadPath).size(), 2);

    // Signed by nobody: nothing is kept.
    service.script(QStringLiteral("A"), downloadPath + QStringLiteral(".sig"),
                   FakeOperator::behaviour(QStringLiteral("raw"), {{QStringLiteral("status"), 404}}));
    // Only server A is listed, so no second server can make up for the missing signature.
    EXPECT_EQ(run({urls.at(0)}).failedCode, u"4444");
    EXPECT_FALSE(QFile::exists(InstallerFile::path()));
}

TEST_F(UpgradeDownloadTest, ProgressCountsKilobytesThenMegabytes)
{
    // 1048576 is 1024 times 1024, so the final text reads exactly 1.00 MB when units step by 1024.
    service.setState({{QStringLiteral("installer_base64"), QString()}, {QStringLiteral("download_size"), 1048576}});
    const Result result = run({service.urls(downloadPath).at(0)});
    ASSERT_TRUE(result.succeeded);
    // Fatal, because last() must not be called on an empty list.
    ASSERT_FALSE(result.texts.isEmpty());
    EXPECT_EQ(result.texts.last(), u"1.00 MB Of 1.00 MB Downloaded");
    // The bar counts in bytes even where the text speaks of megabytes.
    EXPECT_EQ(result.lastValue, 1048576);
    EXPECT_EQ(result.lastMaximum, 1048576);
    EXPECT_EQ(QFileInfo(InstallerFile::path()).size(), 1048576);
}
