#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "audio/sound_player.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Gently: a flood of pactl calls slows the server's clock.
        QThread::msleep(20);
    }
    return true;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool soundServerUp()
{
    return !run(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty();
}

// The sink names of this process's streams on the sound server; other test
// binaries may play at the same time, so streams are told apart by process id.
QStringList ourStreamSinks()
{
    QHash<QString, QString> sinkNames;
    const QString sinks = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    for (const QString &line : sinks.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() > 1)
            sinkNames.insert(fields[0], fields[1]);
    }
    const QString pidText = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    QStringList result;
    const QString inputs = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    static const QRegularExpression sinkLine(QStringLiteral("^\\s*Sink: (\\d+)"), QRegularExpression::MultilineOption);
    for (const QString &block : inputs.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        if (!block.contains(pidText))
            continue;
        const auto match = sinkLine.match(block);
        result.append(match.hasMatch() ? sinkNames.value(match.captured(1)) : QString());
    }
    return result;
}

// Records what the player reports.
struct CueEvents
{
    explicit CueEvents(SoundPlayer &player)
    {
        QObject::connect(&player, &SoundPlayer::cueStarted, [this](const QString &p) { started.append(p); });
        QObject::connect(&player, &SoundPlayer::cueFinished, [this](const QString &p, bool completed) {
            finished.append({p, completed});
        });
        QObject::connect(&player, &SoundPlayer::cueFailed, [this](const QString &p, const QString &) { failed.append(p); });
    }
    QStringList started;
    QList<QPair<QString, bool>> finished;
    QStringList failed;
};

QString wavPath(const QString &name)
{
    return SoundPlayer::wavFolder() + u'/' + name;
}

double goertzelPower(const QByteArray &samples, int rate, double frequency)
{
    const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
    const qsizetype count = samples.size() / 2;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double previous = 0, beforePrevious = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double current = data[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

struct WaveCase
{
    const char *name;
    int minMs;
    int maxMs;
};

class WaveFileTest : public testing::TestWithParam<WaveCase>
{
};

TEST_P(WaveFileTest, IsMonoPcmOfTheExpectedLength)
{
    const WaveCase wave = GetParam();
    SoundPlayer::Pcm pcm;
    QString error;
    ASSERT_TRUE(SoundPlayer::readWave(wavPath(QString::fromLatin1(wave.name)), &pcm, &error)) << error.toStdString();
    EXPECT_TRUE(pcm.sampleRate == 8000 || pcm.sampleRate == 16000) << pcm.sampleRate;
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.bitsPerSample, 16);
    const qint64 ms = qint64(pcm.samples.size()) / 2 * 1000 / pcm.sampleRate;
    EXPECT_GE(ms, wave.minMs);
    EXPECT_LE(ms, wave.maxMs);
    // Faded in and out, so the cue starts and ends without a click.
    const auto *data = reinterpret_cast<const qint16 *>(pcm.samples.constData());
    EXPECT_LT(std::abs(data[0]), 400);
    EXPECT_LT(std::abs(data[pcm.samples.size() / 2 - 1]), 400);
}

INSTANTIATE_TEST_SUITE_P(
    Cues, WaveFileTest,
    testing::Values(WaveCase{"Tone0.wav", 150, 200}, WaveCase{"Tone1.wav", 150, 200}, WaveCase{"Tone2.wav", 150, 200},
                    WaveCase{"Tone3.wav", 150, 200}, WaveCase{"Tone4.wav", 150, 200}, WaveCase{"Tone5.wav", 150, 200},
                    WaveCase{"Tone6.wav", 150, 200}, WaveCase{"Tone7.wav", 150, 200}, WaveCase{"Tone8.wav", 150, 200},
                    WaveCase{"Tone9.wav", 150, 200}, WaveCase{"Tonestar.wav", 150, 200},
                    WaveCase{"Tonepnd.wav", 150, 200}, WaveCase{"Hangup.wav", 400, 1500},
                    WaveCase{"ringing.wav", 800, 1200}, WaveCase{"audiotuning.wav", 2000, 8000}),
    [](const auto &info) {
        return QString::fromLatin1(info.param.name).section(u'.', 0, 0).toStdString();
    });

struct KeyCase
{
    const char *file;
    int row;
    int column;
};

class DtmfToneTest : public testing::TestWithParam<KeyCase>
{
};

TEST_P(DtmfToneTest, CarriesItsRowAndColumnAndNoOtherKeyFrequency)
{
    const KeyCase key = GetParam();
    SoundPlayer::Pcm pcm;
    QString error;
    ASSERT_TRUE(SoundPlayer::readWave(wavPath(QString::fromLatin1(key.file)), &pcm, &error));
    const double wanted[] = {double(key.row), double(key.column)};
    const double all[] = {697, 770, 852, 941, 1209, 1336, 1477};
    double weakestWanted = 1e300;
    for (double f : wanted)
        weakestWanted = std::min(weakestWanted, goertzelPower(pcm.samples, pcm.sampleRate, f));
    for (double f : all) {
        if (f == key.row || f == key.column)
            continue;
        EXPECT_GT(weakestWanted, 20 * goertzelPower(pcm.samples, pcm.sampleRate, f)) << "at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DtmfToneTest,
                         testing::Values(KeyCase{"Tone1.wav", 697, 1209}, KeyCase{"Tone2.wav", 697, 1336},
                                         KeyCase{"Tone3.wav", 697, 1477}, KeyCase{"Tone4.wav", 770, 1209},
                                         KeyCase{"Tone5.wav", 770, 1336}, KeyCase{"Tone6.wav", 770, 1477},
                                         KeyCase{"Tone7.wav", 852, 1209}, KeyCase{"Tone8.wav", 852, 1336},
                                         KeyCase{"Tone9.wav", 852, 1477}, KeyCase{"Tonestar.wav", 941, 1209},
                                         KeyCase{"Tone0.wav", 941, 1336}, KeyCase{"Tonepnd.wav", 941, 1477}),
                         [](const auto &info) {
                             return QString::fromLatin1(info.param.file).section(u'.', 0, 0).toStdString();
                         });

TEST(SoundCueFolder, IsTheOneBesideTheProgram)
{
    EXPECT_EQ(SoundPlayer::wavFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/wav"));
}

struct BrokenWave
{
    const char *label;
    QByteArray bytes;
};

TEST(WaveReader, RefusesWhatItCannotPlay)
{
    auto header = [](quint16 tag, quint16 channels, quint16 bits) {
        QByteArray fmt("fmt ");
        fmt += QByteArray::fromHex("10000000");
        auto put16 = [&](quint16 v) { fmt += char(v & 0xff); fmt += char(v >> 8); };
        auto put32 = [&](quint32 v) { put16(v & 0xffff); put16(v >> 16); };
        put16(tag);
        put16(channels);
        put32(8000);
        put32(8000 * channels * bits / 8);
        put16(channels * bits / 8);
        put16(bits);
        return fmt;
    };
    const QByteArray someData = QByteArray("data") + QByteArray::fromHex("04000000") + QByteArray(4, '\1');
    auto riff = [](const QByteArray &chunks) { return QByteArray("RIFF") + QByteArray(4, '\0') + "WAVE" + chunks; };
    const BrokenWave cases[] = {
        {"not riff", QByteArray("just some text that is long enough")},
        {"compressed", riff(header(2, 1, 16) + someData)},
        {"24-bit", riff(header(1, 1, 24) + someData)},
        {"no data chunk", riff(header(1, 1, 16))},
        {"data before format", riff(someData + header(1, 1, 16))},
        {"empty data", riff(header(1, 1, 16) + QByteArray("data") + QByteArray(4, '\0'))},
    };
    QTemporaryDir dir;
    for (const BrokenWave &broken : cases) {
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken.bytes);
        file.close();
        SoundPlayer::Pcm pcm;
        QString error;
        EXPECT_FALSE(SoundPlayer::readWave(path, &pcm, &error)) << broken.label;
        EXPECT_FALSE(error.isEmpty()) << broken.label;
    }
    // The same reader accepts the well-formed file these were made from.
    QFile good(dir.filePath(QStringLiteral("good.wav")));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write(riff(header(1, 1, 16) + someData));
    good.close();
    SoundPlayer::Pcm pcm;
    QString error;
    EXPECT_TRUE(SoundPlayer::readWave(good.fileName(), &pcm, &error)) << error.toStdString();
    EXPECT_EQ(pcm.samples.size(), 4);
}

class SoundPlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!soundServerUp())
            GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
    }

    StateFixture m_fixture;
};

TEST_F(SoundPlayerTest, HangupPlaysOnTheSoundServerUntilItsEnd)
{
    SoundPlayer player(m_fixture.state().log, m_fixture.state().settings);
    CueEvents events(player);
    player.PlayFile(QStringLiteral("Hangup.wav"));

    EXPECT_EQ(events.started, QStringList{wavPath(QStringLiteral("Hangup.wav"))});
    EXPECT_EQ(player.currentFile(), wavPath(QStringLiteral("Hangup.wav")));
    EXPECT_TRUE(events.failed.isEmpty());
    // A stream of this program reaches the default speaker while the cue plays.
    QStringList sinks;
    EXPECT_TRUE(waitUntil([&] { return !(sinks = ourStreamSinks()).isEmpty(); }, 2000));
    EXPECT_EQ(sinks, QStringList{QStringLiteral("spk")});
    EXPECT_TRUE(player.isPlaying());

    ASSERT_TRUE(waitUntil([&] { return !events.finished.isEmpty(); }, 5000));
    EXPECT_EQ(events.finished.first(), qMakePair(wavPath(QStringLiteral("Hangup.wav")), true));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.currentFile().isEmpty());
    EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));
}

TEST_F(SoundPlayerTest, ANewCueCutsTheOneBefore)
{
    SoundPlayer player(m_fixture.state().log, m_fixture.state().settings);
    CueEvents events(player);
    player.PlayFile(QStringLiteral("ringing.wav"));
    ASSERT_TRUE(waitUntil([] { return !ourStreamSinks().isEmpty(); }, 2000));

    player.PlayFile(QStringLiteral("Tone1.wav"));
    ASSERT_EQ(events.finished.size(), 1);
    EXPECT_EQ(events.finished.first(), qMakePair(wavPath(QStringLiteral("ringing.wav")), false));
    EXPECT_EQ(player.currentFile(), wavPath(QStringLiteral("Tone1.wav")));

    // Never two cues at once on the server.
    waitUntil([] { return false; }, 100);
    EXPECT_LE(ourStreamSinks().size(), 1);

    // The tone plays to its own end; the ring does not come back.
    ASSERT_TRUE(waitUntil([&] { return events.finished.size() == 2; }, 5000));
    EXPECT_EQ(events.finished.last(), qMakePair(wavPath(QStringLiteral("Tone1.wav")), true));
    EXPECT_EQ(events.started, QStringList({wavPath(QStringLiteral("ringing.wav")), wavPath(QStringLiteral("Tone1.wav"))}));
    EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));
}

TEST_F(SoundPlayerTest, TheChosenOutputGetsTheCue)
{
    // A second speaker of our own, so the choice is not the default by luck.
    const QString sinkName = QStringLiteral("cuetest%1").arg(QCoreApplication::applicationPid());
    const QString module = run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                         QStringLiteral("sink_name=") + sinkName,
                                                         QStringLiteral("sink_properties=device.description=") + sinkName})
                               .trimmed();
    ASSERT_FALSE(module.isEmpty());
    const auto unload = qScopeGuard([&] { run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}); });
    int index = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto outputs = QMediaDevices::audioOutputs();
            for (int i = 0; i < outputs.size(); ++i)
                if (outputs[i].description() == sinkName)
                    index = i;
            return index >= 0;
        },
        3000));

    struct Choice
    {
        const char *label;
        QString name;
        QString id;
        QString sink;
    };
    const Choice choices[] = {
        {"by name", sinkName, QString(), sinkName},
        {"by index", QString(), QString::number(index), sinkName},
        {"name wins over index", sinkName, QStringLiteral("999"), sinkName},
        {"stale choice", QStringLiteral("Gone Speakers"), QStringLiteral("999"), QStringLiteral("spk")},
        {"nothing stored", QString(), QString(), QStringLiteral("spk")},
    };
    Settings &settings = m_fixture.state().settings;
    SoundPlayer player(m_fixture.state().log, settings);
    for (const Choice &choice : choices) {
        settings.AudioPlaybackName = choice.name;
        settings.AudioPlaybackId = choice.id;
        player.PlayFile(QStringLiteral("ringing.wav"));
        QStringList sinks;
        EXPECT_TRUE(waitUntil([&] { return !(sinks = ourStreamSinks()).isEmpty(); }, 2000)) << choice.label;
        EXPECT_EQ(sinks, QStringList{choice.sink}) << choice.label;
        player.stop();
        EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000)) << choice.label;
    }
}

TEST_F(SoundPlayerTest, AMissingFileWritesThe4030LineAndPlaysNothing)
{
    ProgramState &state = m_fixture.state();
    state.settings.Debug = QStringLiteral("1");
    state.log.WriteLogMarker(QStringLiteral("start"));
    SoundPlayer player(state.log, state.settings);
    CueEvents events(player);

    player.PlayFile(QStringLiteral("NoSuchCue.wav"));

    const QString path = wavPath(QStringLiteral("NoSuchCue.wav"));
    EXPECT_EQ(events.failed, QStringList{path});
    EXPECT_TRUE(events.started.isEmpty());
    EXPECT_FALSE(player.isPlaying());
    QFile log(state.log.folder() + u'/' + state.log.dailyFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Dialer - Problem While Playing File (4030), ") + path + QStringLiteral(", ")))
        << lines[1].toStdString();
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(ourStreamSinks().isEmpty());
}

} // namespace
