// One copy per settings file, even when copies start at the same moment: each
// copy is a process of its own (this test binary started again as a child).
#include <QCoreApplication>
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

    // As a child: claims the settings file, says whether it runs, and stays
    // a while when it does, as a running program would.
    void runAsChild(const QString &settingsFile)
    {
        SingleInstance instance(settingsFile);
        const bool runs = instance.claim();
        std::printf(runs ? "RUNS\n" : "HANDED OVER\n");
        std::fflush(stdout);
        if (runs)
            waitFor([] { return false; }, 1500);
        std::_Exit(0);
    }
}

TEST(SingleInstance, OfTwoCopiesStartedTogetherExactlyOneRuns)
{
    if (qEnvironmentVariableIsSet(childVariable))
        runAsChild(qEnvironmentVariable(childVariable));

    QTemporaryDir folder;
    const QString settingsFile = folder.filePath(QStringLiteral("KALIMBARA/settings.ini"));
    for (int round = 0; round < 10; ++round)
    {
        QProcess copies[2];
        for (QProcess &copy : copies)
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(childVariable), settingsFile);
            copy.setProcessEnvironment(environment);
            copy.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=SingleInstance.OfTwoCopiesStartedTogetherExactlyOneRuns")});
        }
        QStringList said;
        for (QProcess &copy : copies)
        {
            ASSERT_TRUE(copy.waitForFinished(15000)) << round;
            said << QString::fromLatin1(copy.readAllStandardOutput()).trimmed().split(u'\n').last();
        }
        said.sort();
        EXPECT_EQ(said, (QStringList{QStringLiteral("HANDED OVER"), QStringLiteral("RUNS")})) << round;
    }
}
