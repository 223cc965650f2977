// The microphone's recording over the test script's sound server: a sine
// source of the test's own is heard as its tone, and nothing of the capture
// is left running once it stops or fails to start.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/audio/sound_capture.h"
#include "support/sound_server.h"
#include "test_support.h"

using namespace sound_server;

namespace
{
    constexpr int rate = 16000;
    constexpr int sineFrequency = 1000;

    // Whether this process has a thread of that name.
    bool hasThread(const char *name)
    {
        for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                return true;
        }
        return false;
    }

    class SoundCaptureTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (!soundServerUp())
                GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
        }
    };

    TEST_F(SoundCaptureTest, HearsTheMicrophoneUntilStoppedAndThenNothingRuns)
    {
        const OwnSineMicrophone microphone("capturemic", sineFrequency);
        ASSERT_TRUE(microphone.loaded());
        ASSERT_GE(microphone.waitForInput(), 0);
        SoundCapture capture;
        int told = 0;
        QObject::connect(&capture, &SoundCapture::heard, [&] { ++told; });
        ASSERT_TRUE(capture.start(microphone.name().toUtf8(), rate, 1));
        EXPECT_TRUE(capture.isRecording());
        EXPECT_TRUE(hasThread(SoundCapture::threadName));

        // Half a second of 16-bit mono, taken as it is told (the sine source
        // hands on large blocks at a time).
        QByteArray heard;
        QObject::connect(&capture, &SoundCapture::heard, [&] { heard += capture.take(); });
        EXPECT_TRUE(waitUntil([&] { return heard.size() >= rate; }, 5000)) << heard.size() << " bytes";
        capture.stop();
        heard += capture.take();
        EXPECT_FALSE(capture.isRecording());
        EXPECT_FALSE(hasThread(SoundCapture::threadName));
        EXPECT_GE(told, 1);
        EXPECT_EQ(heard.size() % 2, 0);
        EXPECT_GT(goertzelPower(heard, rate, sineFrequency) / std::max(1.0, goertzelPower(heard, rate, 1700)), 100.0);

        // Nothing comes after the stop.
        const int toldAtStop = told;
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(told, toldAtStop);
        EXPECT_TRUE(capture.take().isEmpty());
    }

    TEST_F(SoundCaptureTest, AStartThatFailsLeavesNothingRunning)
    {
        struct Row
        {
            const char *label;
            QByteArray source;
            QByteArray server; // PULSE_SERVER, empty for the test script's
            int channels;
        };
        QTemporaryDir dir;
        const Row rows[] = {
            {"no such microphone", "kalimbara_no_such_source", {}, 1},
            {"no sound server", "mic", "unix:" + QFile::encodeName(dir.filePath(QStringLiteral("absent"))), 1},
            {"no channels", "mic", {}, 0},
        };
        for (const Row &row : rows)
        {
            const QByteArray before = qgetenv("PULSE_SERVER");
            if (!row.server.isEmpty())
                qputenv("PULSE_SERVER", row.server);
            SoundCapture capture;
            EXPECT_FALSE(capture.start(row.source, rate, row.channels, 1000)) << row.label;
            if (!row.server.isEmpty())
                before.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", before);
            EXPECT_FALSE(capture.isRecording()) << row.label;
            EXPECT_FALSE(hasThread(SoundCapture::threadName)) << row.label;
            EXPECT_TRUE(capture.take().isEmpty()) << row.label;
        }
    }
}
