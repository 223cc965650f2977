#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "core/foundation/paths.h"
#include "core/startup/system_info.h"
#include "core/startup/upgrade_policy.h"

TEST(UpgradePolicy, VersionTable)
{
    const struct
    {
        const char *current;
        const char *latest;
        const char *minimum;
        const char *policy;
        int raisedError = 0;
    } cases[] = {
        {"1.0.1", "1.0.3", "1.0.2", "MANDATORY"},
        {"1.0.1", "1.0.3", "1.0.1", "OPTIONAL"},
        {"1.0.1", "1.0.1", "9.9.9", "LATEST"},
        {"1.0.1", "1.0.0", "1.0.0", "ERROR"},
        {"1.0.1", "1.0", "1.0.0", "LATEST"},  // a two-part version: all nine numbers are 0
        {"1.0.1", "1.0.1", "1.0.5", "LATEST"}, // a minimum above the latest changes nothing then
        {"1.2.0", "2.0.0", "1.5.0", "MANDATORY"},
        {"1.2.0", "1.3.0", "1.1.0", "OPTIONAL"},
        {"2.0.0", "1.9.9", "1.0.0", "ERROR"},
        {"1.0.0", "", "", "LATEST"},
        // A part that is not a 16-bit number raises its error: the start ends.
        {"1.0.0", "1.x.0", "1.0.0", "", 13},
        {"1.0.0", "1.0.0", "1.0. ", "", 13},
        {"1.0.0", "1.70000.0", "1.0.0", "", 6},
        {"1.0", "1.x.0", "1.0.0", "LATEST"}, // not all three have three parts: nothing is read
    };
    for (const auto &c : cases)
    {
        const UpgradePolicyResult result = UpgradePolicy(QString::fromLatin1(c.current), QString::fromLatin1(c.latest),
                                                         QString::fromLatin1(c.minimum));
        EXPECT_EQ(result.verdict ? upgradePolicyName(*result.verdict) : QString(), QString::fromLatin1(c.policy))
            << c.current << " " << c.latest << " " << c.minimum;
        EXPECT_EQ(result.raisedError, c.raisedError) << c.current << " " << c.latest << " " << c.minimum;
    }
}

TEST(OsVersionString, FourNumbersOnly)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^3\\.\\d+\\.\\d+\\.\\d+$")).match(OsVersionString()).hasMatch())
        << OsVersionString().toStdString();
}

TEST(KillProcessByName, EndsOnlyThatExecutable)
{
    QTemporaryDir dir;
    const QString launcher = dir.path() + QStringLiteral("/kalimbara-launcher");
    const QString lookalike = dir.path() + QStringLiteral("/my-kalimbara-launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), launcher));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), lookalike));
    QProcess stale;
    QProcess other;
    stale.start(launcher, {QStringLiteral("30")});
    other.start(lookalike, {QStringLiteral("30")});
    ASSERT_TRUE(stale.waitForStarted() && other.waitForStarted());

    KillProcessByName(launcher);
    EXPECT_TRUE(stale.waitForFinished(5000));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
    KillProcessByName(QString()); // nothing to do
}

// A launcher within its wait is about to run the installer: it is left alone
// and named; the same one counted as old is ended.
TEST(KillProcessByName, SparesOneYoungerThanAsked)
{
    QTemporaryDir dir;
    const QString launcher = dir.path() + QStringLiteral("/kalimbara-launcher");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), launcher));
    QProcess waiting;
    waiting.start(launcher, {QStringLiteral("30")});
    ASSERT_TRUE(waiting.waitForStarted());

    EXPECT_TRUE(KillProcessByName(launcher, 10000));
    EXPECT_FALSE(waiting.waitForFinished(500)) << "a launcher within its wait was ended";
    EXPECT_FALSE(KillProcessByName(launcher, 0));
    EXPECT_TRUE(waiting.waitForFinished(5000));
}

TEST(ProgramDataPath, BesideTheProgramThenWhereItsInstallPutTheData)
{
    // Run again as a copy of this binary, it only says what it finds.
    const QByteArray probe = qgetenv("KALIMBARA_PROBE_DATA_PATH");
    if (!probe.isEmpty())
    {
        std::printf("DATA=%s\n", qPrintable(Paths::programDataPath(QString::fromUtf8(probe))));
        return;
    }
    // An install moved to another prefix: the program in libexec/kalimbara,
    // its data in share/kalimbara, neither where the build configured them.
    QTemporaryDir prefix;
    const QString programFolder = prefix.path() + QStringLiteral("/libexec/kalimbara");
    const QString installedData = prefix.path() + QStringLiteral("/share/kalimbara");
    ASSERT_TRUE(QDir().mkpath(programFolder) && QDir().mkpath(installedData + QStringLiteral("/wav")));
    const QString copy = programFolder + QStringLiteral("/probe");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const auto found = [&](const QString &name) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KALIMBARA_PROBE_DATA_PATH"), name);
        run.setProcessEnvironment(environment);
        run.start(copy, {QStringLiteral("--gtest_filter=ProgramDataPath.*")});
        run.waitForFinished(30000);
        return QRegularExpression(QStringLiteral("DATA=(.*)\n")).match(QString::fromUtf8(run.readAllStandardOutput())).captured(1);
    };
    EXPECT_EQ(found(QStringLiteral("wav")), installedData + QStringLiteral("/wav"));
    EXPECT_EQ(found(QStringLiteral("missing.ini")), QStringLiteral(KALIMBARA_DATADIR "/missing.ini"));
    ASSERT_TRUE(QDir().mkpath(programFolder + QStringLiteral("/wav")));
    EXPECT_EQ(found(QStringLiteral("wav")), programFolder + QStringLiteral("/wav")) << "a build's own files come first";
}
