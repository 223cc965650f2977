// One copy per settings file, even when copies start at the same moment: each
// copy is a process of its own (this test binary started again as a child).
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

#include "gui/main_window/single_instance.h"
#include "test_support.h"

namespace
{
    constexpr auto childVariable = "KALIMBARA_SINGLE_INSTANCE_CHILD";
    constexpr auto roundOverVariable = "KALIMBARA_SINGLE_INSTANCE_ROUND_OVER";

    // As a child: claims the settings file, says whether it runs, and when it
    // does stays, as a running program would, until the round is over (both
    // copies have spoken, however slowly a loaded machine started them).
    void runAsChild(const QString &settingsFile, const QString &roundOver)
    {
        SingleInstance instance(settingsFile);
        const bool runs = instance.claim();
        std::printf(runs ? "RUNS\n" : "HANDED OVER\n");
        std::fflush(stdout);
        if (runs)
            waitFor([&] { return QFile::exists(roundOver); }, 60000);
        std::_Exit(0);
    }

    // What a child said of its claim (after the test framework's own lines),
    // empty when it said nothing within 30 s.
    QString claimSaid(QProcess &copy)
    {
        for (;;)
        {
            while (copy.canReadLine())
            {
                const QString line = QString::fromLatin1(copy.readLine()).trimmed();
                if (line == u"RUNS" || line == u"HANDED OVER")
                    return line;
            }
            if (!copy.waitForReadyRead(30000))
                return {};
        }
    }
}

TEST(SingleInstance, OfTwoCopiesStartedTogetherExactlyOneRuns)
{
    if (qEnvironmentVariableIsSet(childVariable))
        runAsChild(qEnvironmentVariable(childVariable), qEnvironmentVariable(roundOverVariable));

    QTemporaryDir folder;
    const QString settingsFile = folder.filePath(QStringLiteral("KALIMBARA/settings.ini"));
    for (int round = 0; round < 10; ++round)
    {
        const QString roundOver = folder.filePath(QStringLiteral("round-%1-over").arg(round));
        QProcess copies[2];
        for (QProcess &copy : copies)
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(childVariable), settingsFile);
            environment.insert(QString::fromLatin1(roundOverVariable), roundOver);
            copy.setProcessEnvironment(environment);
            copy.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=SingleInstance.OfTwoCopiesStartedTogetherExactlyOneRuns")});
        }
        QStringList said;
        for (QProcess &copy : copies)
            said << claimSaid(copy);
        QFile(roundOver).open(QIODevice::WriteOnly);
        for (QProcess &copy : copies)
            ASSERT_TRUE(copy.state() == QProcess::NotRunning || copy.waitForFinished(30000)) << round;
        said.sort();
        EXPECT_EQ(said, (QStringList{QStringLiteral("HANDED OVER"), QStringLiteral("RUNS")})) << round;
    }
}
