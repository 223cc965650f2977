#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "qt_printers.h"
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
        int raised = 0;
        EXPECT_EQ(UpgradePolicy(QString::fromLatin1(c.current), QString::fromLatin1(c.latest),
                                QString::fromLatin1(c.minimum), &raised),
                  QString::fromLatin1(c.policy))
            << c.current << " " << c.latest << " " << c.minimum;
        EXPECT_EQ(raised, c.raisedError) << c.current << " " << c.latest << " " << c.minimum;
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
