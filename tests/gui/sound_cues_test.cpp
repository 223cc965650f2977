#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "core/audio/cue_output.h"
#include "gui/audio/sound_player.h"
#include "qt_printers.h"
#include "support/sound_server.h"
#include "test_support.h"

namespace
{

    using namespace sound_server;

    // Records what the player reports.
    struct CueEvents
    {
        // The connections have no context object, so each lambda runs directly inside the player's
        // emit, and the lists are up to date when the emitting call returns. The lambdas hold this
        // object's address, so it must stay in place for as long as the player can report.
        explicit CueEvents(SoundPlayer &player)
        {
            QObject::connect(&player, &SoundPlayer::cueStarted, [this](const QString &p) { started.append(p); });
            QObject::connect(&player, &SoundPlayer::cueFinished, [this](const QString &p, bool completed) {
                finished.append({p, completed});
            });
            QObject::connect(&player, &SoundPlayer::cueFailed,
                             [this](const QString &p, const QString &) { failed.append(p); });
        }
        QStringList started;
        // The path and whether the cue played to its end: false for one that was cut.
        QList<QPair<QString, bool>> finished;
        QStringList failed;
    };

    // Builds the full path the way the player reports it, so it can be compared with the signals
    // and with currentFile().
    QString wavPath(const QString &name)
    {
        return SoundPlayer::wavFolder() + u'/' + name;
    }

    // What a speaker plays, recorded from its monitor as 16 kHz mono 16-bit.
    class Recording
    {
    public:
        // With two bytes a sample this makes 32 bytes per millisecond, which the stretch
        // arithmetic below relies on.
        static constexpr int rate = 16000;

        // Raw output has no header, so everything the process writes is samples. start() does not
        // wait for the recorder: call waitUntilRecording() before the first cue, or its beginning
        // may be missing.
        explicit Recording(const QString &sink)
        {
            m_parec.start(QStringLiteral("parec"),
                          {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(rate),
                           QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
        }
        // A failed ASSERT leaves the test before stop() is reached; the recorder must still end
        // with the test.
        ~Recording()
        {
            if (m_parec.state() != QProcess::NotRunning)
            {
                m_parec.kill();
                m_parec.waitForFinished(2000);
            }
        }
        Q_DISABLE_COPY_MOVE(Recording)

        // True once the monitor's samples flow.
        bool waitUntilRecording()
        {
            // A monitor delivers silence as well, so bytes come before any cue plays. They are
            // only counted here, not read, and stay part of what stop() returns.
            return waitUntil([&] { return m_parec.bytesAvailable() > 0; }, 3000);
        }
        QByteArray stop()
        {
            // Waiting for the end also collects what the recorder wrote last. Reading empties the
            // buffer, so the recording can be taken only once.
            m_parec.terminate();
            m_parec.waitForFinished(3000);
            return m_parec.readAllStandardOutput();
        }

    private:
        QProcess m_parec;
    };

    // The share of a stretch's energy that lies at one frequency: near 1 for a
    // pure tone of it, near 0.5 for each of two equal tones, near 0 otherwise.
    // Taken over 100 ms windows, so a jump of phase where one cue cut another
    // does not count against the tone.
    double toneShare(const QByteArray &samples, int rate, double frequency)
    {
        // In bytes: at 16000 Hz a window is 1600 samples of two bytes, 3200 bytes.
        const qsizetype window = qsizetype(rate) / 10 * 2;
        double atFrequency = 0;
        double energy = 0;
        for (qsizetype at = 0; at < samples.size(); at += window)
        {
            // mid() stops at the end of the data, so the last window may be shorter; its own
            // sample count is used below.
            const QByteArray part = samples.mid(at, window);
            const auto *data = reinterpret_cast<const qint16 *>(part.constData());
            const qsizetype count = part.size() / 2;
            for (qsizetype i = 0; i < count; ++i)
                energy += double(data[i]) * data[i];
            // The factor 2 / count puts the power on the scale of the energy. A sine of amplitude
            // A over N samples has the energy A²N/2 and the squared magnitude A²N²/4 at its
            // frequency; times 2/N that is A²N/2 again, a share of 1. The check on count avoids a
            // division by zero for a lone last byte.
            if (count > 0)
                atFrequency += 2 * goertzelPower(part, rate, frequency) / double(count);
        }
        // An empty or fully silent stretch gives 0 instead of a division by zero.
        return energy > 0 ? atFrequency / energy : 0;
    }

    // A stretch of sound between silences of a recording, in milliseconds of the
    // recording itself.
    struct Stretch
    {
        // Both times are multiples of the 10 ms block; the end is the first millisecond after the
        // sound.
        int startMs = 0;
        int endMs = 0;
        QByteArray samples;
        int lengthMs() const { return endMs - startMs; }
        // Its last `ms` milliseconds.
        QByteArray tail(int ms) const { return samples.right(qsizetype(ms) * Recording::rate / 1000 * 2); }
    };

    // Judges the recording block by block and joins neighbouring loud blocks into one stretch. A
    // single quiet block of 10 ms is enough to split a stretch, while two cues with no such gap
    // between them come out as one. An incomplete block at the end is dropped.
    QList<Stretch> stretchesOfSound(const QByteArray &recording)
    {
        constexpr int blockMs = 10;
        // 16000 * 10 / 1000 = 160 samples, 320 bytes.
        constexpr qsizetype blockBytes = Recording::rate * blockMs / 1000 * 2;
        QList<Stretch> stretches;
        bool inSound = false;
        for (qsizetype at = 0; at + blockBytes <= recording.size(); at += blockBytes)
        {
            const QByteArray block = recording.mid(at, blockBytes);
            const auto *data = reinterpret_cast<const qint16 *>(block.constData());
            double energy = 0;
            for (qsizetype i = 0; i < blockBytes / 2; ++i)
                energy += double(data[i]) * data[i];
            // The root mean square of the block against a limit of about 1 % of full scale. A sine
            // at 0.4 of full scale has about 9270, so only the faint edges of a fade fall below
            // it.
            const bool sound = std::sqrt(energy / double(blockBytes / 2)) > 300;
            const int ms = int(at / blockBytes) * blockMs;
            // Opens the stretch with no length; the next step adds this same block. Loud blocks at
            // 50, 60 and 70 ms give a stretch from 50 to 80.
            if (sound && !inSound)
                stretches.append({ms, ms, {}});
            if (sound)
            {
                stretches.last().endMs = ms + blockMs;
                stretches.last().samples += block;
            }
            inSound = sound;
        }
        return stretches;
    }

    // Gives the stretches as text for failure messages, for example "50-80 330-580".
    QString describe(const QList<Stretch> &stretches)
    {
        QStringList parts;
        for (const Stretch &s : stretches)
            parts.append(QStringLiteral("%1-%2").arg(s.startMs).arg(s.endMs));
        return parts.join(u' ');
    }

    // The loudest sample of a recording, as a share of full scale. No cue here
    // goes above 0.4, so two cues at once show as more.
    double peakLevel(const QByteArray &recording)
    {
        // Each sample is widened to int before its absolute value is taken, because 32768 does not
        // fit in 16 bits. An empty recording gives 0.
        const auto *data = reinterpret_cast<const qint16 *>(recording.constData());
        int peak = 0;
        for (qsizetype i = 0; i < recording.size() / 2; ++i)
            peak = std::max(peak, std::abs(int(data[i])));
        return peak / 32768.0;
    }

    // A wave file of one sine, in any of the layouts the player reads.
    QByteArray sineWave(int rate, int channels, int bits, double frequency, int ms)
    {
        // The samples are made first, since two sizes in the header depend on their number.
        QByteArray samples;
        // Frames, not samples: 44100 Hz for 400 ms gives 17640 frames, each with one sample per
        // channel.
        const int frames = rate * ms / 1000;
        for (int i = 0; i < frames; ++i)
        {
            const double v = 0.4 * std::sin(2 * M_PI * frequency * i / rate);
            // Each channel gets the same value, so mixing them down to mono changes neither pitch
            // nor level.
            for (int c = 0; c < channels; ++c)
            {
                if (bits == 8)
                {
                    // 8-bit wave samples are unsigned with silence at 128: 0.4 becomes 179, and
                    // -0.4 becomes 77.
                    samples += char(quint8(std::lround(128 + 127 * v)));
                }
                else
                {
                    // 16-bit samples are signed and stored low byte first: 0.4 becomes 13107,
                    // written as the bytes 33 33 in hexadecimal.
                    const auto x = qint16(std::lround(32767 * v));
                    samples += char(x & 0xff);
                    samples += char((x >> 8) & 0xff);
                }
            }
        }
        QByteArray file;
        auto put16 = [&](quint16 v) {
            file += char(v & 0xff);
            file += char(v >> 8);
        };
        auto put32 = [&](quint32 v) {
            put16(v & 0xffff);
            put16(v >> 16);
        };
        file += "RIFF";
        // The size of all that follows this field: 4 bytes for WAVE, 24 for the format chunk, 8
        // for the head of the data chunk, then the samples.
        put32(quint32(36 + samples.size()));
        file += "WAVEfmt ";
        // The length of the format chunk's body; the 1 after it marks uncompressed PCM.
        put32(16);
        put16(1);
        put16(quint16(channels));
        put32(quint32(rate));
        // Bytes per second, then bytes per frame: 44100 Hz, two channels and 16 bits give 176400
        // and 4.
        put32(quint32(rate * channels * bits / 8));
        put16(quint16(channels * bits / 8));
        put16(quint16(bits));
        file += "data";
        put32(quint32(samples.size()));
        return file + samples;
    }

    // The voluntary context switches so far of this process's thread of that name,
    // -1 when there is no such thread.
    qint64 wakeUpsOfThread(const QByteArray &threadName)
    {
        // Linux lists each thread of the process as a directory here, with its name in comm and
        // its counters in status. A thread adds a voluntary switch when it blocks, so the count
        // stands still while it sleeps undisturbed.
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks)
        {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            // The name in comm ends with a line break, hence the trimming. A thread may end
            // between the listing and this open; it is passed over like one of another name.
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != threadName)
                continue;
            QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
            if (!status.open(QIODevice::ReadOnly))
                return -1;
            // sizeof counts the label's closing null as well, so one is taken off to land just
            // behind the colon.
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("voluntary_ctxt_switches:"))
                    return line.mid(int(sizeof("voluntary_ctxt_switches:")) - 1).trimmed().toLongLong();
        }
        return -1;
    }

    // Both limits are in milliseconds and are themselves allowed.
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
        // Two bytes a sample, one channel: 2400 bytes at 8000 Hz are 1200 samples, 150 ms. The
        // widening to 64 bits comes before the multiplication by 1000.
        const qint64 ms = qint64(pcm.samples.size()) / 2 * 1000 / pcm.sampleRate;
        EXPECT_GE(ms, wave.minMs);
        EXPECT_LE(ms, wave.maxMs);
        // Faded in and out, so the cue starts and ends without a click.
        const auto *data = reinterpret_cast<const qint16 *>(pcm.samples.constData());
        // 400 is about 1.2 % of full scale. Reading the first and last sample needs at least one,
        // which holds because the reader refuses a file with empty data.
        EXPECT_LT(std::abs(data[0]), 400);
        EXPECT_LT(std::abs(data[pcm.samples.size() / 2 - 1]), 400);
    }

    INSTANTIATE_TEST_SUITE_P(Cues, WaveFileTest,
                             testing::Values(WaveCase{"Tone0.wav", 150, 200}, WaveCase{"Tone1.wav", 150, 200},
                                             WaveCase{"Tone2.wav", 150, 200}, WaveCase{"Tone3.wav", 150, 200},
                                             WaveCase{"Tone4.wav", 150, 200}, WaveCase{"Tone5.wav", 150, 200},
                                             WaveCase{"Tone6.wav", 150, 200}, WaveCase{"Tone7.wav", 150, 200},
                                             WaveCase{"Tone8.wav", 150, 200}, WaveCase{"Tone9.wav", 150, 200},
                                             WaveCase{"Tonestar.wav", 150, 200}, WaveCase{"Tonepnd.wav", 150, 200},
                                             WaveCase{"Hangup.wav", 400, 1500}, WaveCase{"ringing.wav", 800, 1200},
                                             WaveCase{"audiotuning.wav", 2000, 8000}),
                             [](const auto &info) {
                                 // Test names may not contain a dot, so "Tone0.wav" becomes
                                 // "Tone0".
                                 return QString::fromLatin1(info.param.name).section(u'.', 0, 0).toStdString();
                             });

    // Row and column are the key's two frequencies in Hz.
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
        // Larger than any power measured here, so the first wanted frequency replaces it.
        double weakestWanted = 1e300;
        for (double f : wanted)
            weakestWanted = std::min(weakestWanted, goertzelPower(pcm.samples, pcm.sampleRate, f));
        for (double f : all)
        {
            // Whole numbers of this size are exact as double, so comparing with == is reliable.
            if (f == key.row || f == key.column)
                continue;
            // The weaker of the key's own two tones must have more than 20 times the power, about
            // 13 dB, at every other key frequency. Taking the weaker one also catches a file in
            // which one of the two tones is nearly missing.
            EXPECT_GT(weakestWanted, 20 * goertzelPower(pcm.samples, pcm.sampleRate, f)) << "at " << f << " Hz";
        }
    }

    // The keypad as a grid: each row shares its low frequency and each column its high one, so two
    // swapped files would fail here.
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
        // The folder depends on where the binary lies, not on the directory the tests are started
        // from.
        EXPECT_EQ(SoundPlayer::wavFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/wav"));
    }

    struct BrokenWave
    {
        const char *label;
        QByteArray bytes;
    };

    // The cases after the first are built from the same pieces as the good file at the end, with
    // one thing changed in each. That last file shows that the pieces themselves are readable, so
    // a refusal comes from the change.
    TEST(WaveReader, RefusesWhatItCannotPlay)
    {
        // Builds a format chunk with its 16-byte body, the length written low byte first. Tag 1 is
        // plain PCM; another tag means an encoded format.
        auto header = [](quint16 tag, quint16 channels, quint16 bits) {
            QByteArray fmt("fmt ");
            fmt += QByteArray::fromHex("10000000");
            auto put16 = [&](quint16 v) {
                fmt += char(v & 0xff);
                fmt += char(v >> 8);
            };
            auto put32 = [&](quint32 v) {
                put16(v & 0xffff);
                put16(v >> 16);
            };
            put16(tag);
            put16(channels);
            put32(8000);
            put32(8000 * channels * bits / 8);
            put16(channels * bits / 8);
            put16(bits);
            return fmt;
        };
        // A data chunk of four bytes, two 16-bit samples.
        const QByteArray someData = QByteArray("data") + QByteArray::fromHex("04000000") + QByteArray(4, '\1');
        // The RIFF size is left at zero even for the good file, so this test also requires a
        // reader that does not refuse a file for that field.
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
        for (const BrokenWave &broken : cases)
        {
            // One name for all cases: Truncate removes the bytes of the case before, and the close
            // makes the new ones visible to the reader.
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
        // The samples are held as bytes, so two 16-bit samples count as 4.
        EXPECT_EQ(pcm.samples.size(), 4);
    }

    // A player on a speaker of the test's own, chosen in the settings, and a
    // recording of what that speaker plays.
    struct RecordedPlayer
    {
        RecordedPlayer(const char *speakerName, ProgramState &state)
            : speaker(speakerName)
            , output(speaker.loaded() ? speaker.waitForOutput() : -1)
            , player(state.log, chosen(state.settings, speaker.name()))
            , events(player)
            , recording(speaker.name())
        {
        }
        bool ready() { return speaker.loaded() && output >= 0 && recording.waitUntilRecording(); }

        static Settings &chosen(Settings &settings, const QString &speakerName)
        {
            settings.AudioPlaybackName = speakerName;
            return settings;
        }

        const OwnSpeaker speaker;
        const int output;
        SoundPlayer player;
        CueEvents events;
        Recording recording;
    };

    class SoundPlayerTest : public testing::Test
    {
    protected:
        // A skip in SetUp keeps the test body from running, so no player is made without a server
        // to play on.
        void SetUp() override
        {
            if (!soundServerUp())
                GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
        }

        // gtest makes a new fixture object for each test, so settings changed in one test are not
        // carried over in this object to the next.
        StateFixture m_fixture;
    };

    TEST_F(SoundPlayerTest, HangupPlaysOnTheSoundServerUntilItsEnd)
    {
        SoundPlayer player(m_fixture.state().log, m_fixture.state().settings);
        CueEvents events(player);
        player.PlayFile(QStringLiteral("Hangup.wav"));

        // Checked without a wait: the start is reported before PlayFile returns.
        EXPECT_EQ(events.started, QStringList{wavPath(QStringLiteral("Hangup.wav"))});
        EXPECT_EQ(player.currentFile(), wavPath(QStringLiteral("Hangup.wav")));
        EXPECT_TRUE(events.failed.isEmpty());
        // A stream of this program reaches the default speaker while the cue plays.
        QStringList sinks;
        // The condition stores the list it looked at, so the comparison below uses the very answer
        // that ended the wait. Asking again could find the short cue already gone.
        EXPECT_TRUE(waitUntil([&] { return !(sinks = ourStreamSinks()).isEmpty(); }, 2000));
        EXPECT_EQ(sinks, QStringList{QStringLiteral("spk")});
        EXPECT_TRUE(player.isPlaying());

        ASSERT_TRUE(waitUntil([&] { return !events.finished.isEmpty(); }, 5000));
        EXPECT_EQ(events.finished.first(), qMakePair(wavPath(QStringLiteral("Hangup.wav")), true));
        EXPECT_FALSE(player.isPlaying());
        EXPECT_TRUE(player.currentFile().isEmpty());
        // The stream may outlast the finished signal for a moment, so this waits instead of
        // checking once.
        EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));
    }

    TEST_F(SoundPlayerTest, ANewCueCutsTheOneBefore)
    {
        SoundPlayer player(m_fixture.state().log, m_fixture.state().settings);
        CueEvents events(player);
        player.PlayFile(QStringLiteral("ringing.wav"));
        // Waits until the ring has reached the server, so the next call cuts a live stream and not
        // one still being set up.
        ASSERT_TRUE(waitUntil([] { return !ourStreamSinks().isEmpty(); }, 2000));

        player.PlayFile(QStringLiteral("Tone1.wav"));
        // The cut is reported inside PlayFile, so no wait is needed. ASSERT stops the test here,
        // because first() must not be called on an empty list.
        ASSERT_EQ(events.finished.size(), 1);
        EXPECT_EQ(events.finished.first(), qMakePair(wavPath(QStringLiteral("ringing.wav")), false));
        EXPECT_EQ(player.currentFile(), wavPath(QStringLiteral("Tone1.wav")));

        // Never two cues at once on the server.
        waitUntil([] { return false; }, 100);
        // At most one, not exactly one: after 100 ms the short tone may be between two states on
        // the server.
        EXPECT_LE(ourStreamSinks().size(), 1);

        // The tone plays to its own end; the ring does not come back.
        ASSERT_TRUE(waitUntil([&] { return events.finished.size() == 2; }, 5000));
        EXPECT_EQ(events.finished.last(), qMakePair(wavPath(QStringLiteral("Tone1.wav")), true));
        EXPECT_EQ(events.started,
                  QStringList({wavPath(QStringLiteral("ringing.wav")), wavPath(QStringLiteral("Tone1.wav"))}));
        EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));
    }

    TEST_F(SoundPlayerTest, TheChosenOutputGetsTheCue)
    {
        // A second speaker of our own, so the choice is not the default by luck.
        const OwnSpeaker speaker("cuetest");
        ASSERT_TRUE(speaker.loaded());
        const QString sinkName = speaker.name();
        const int index = speaker.waitForOutput();
        ASSERT_GE(index, 0);

        // The two stored settings and the speaker that must result from them.
        struct Choice
        {
            const char *label;
            QString name;
            QString id;
            QString sink;
        };
        // The stored name decides first, then the stored index, and when neither fits an output
        // the default speaker is used. 999 stands for an index that no output has.
        const Choice choices[] = {
            {"by name", sinkName, QString(), sinkName},
            {"by index", QString(), QString::number(index), sinkName},
            {"name wins over index", sinkName, QStringLiteral("999"), sinkName},
            {"stale choice", QStringLiteral("Gone Speakers"), QStringLiteral("999"), QStringLiteral("spk")},
            {"nothing stored", QString(), QString(), QStringLiteral("spk")},
        };
        Settings &settings = m_fixture.state().settings;
        SoundPlayer player(m_fixture.state().log, settings);
        for (const Choice &choice : choices)
        {
            // The settings change while the player exists, so it has to read them again for each
            // cue.
            settings.AudioPlaybackName = choice.name;
            settings.AudioPlaybackId = choice.id;
            player.PlayFile(QStringLiteral("ringing.wav"));
            QStringList sinks;
            EXPECT_TRUE(waitUntil([&] { return !(sinks = ourStreamSinks()).isEmpty(); }, 2000)) << choice.label;
            EXPECT_EQ(sinks, QStringList{choice.sink}) << choice.label;
            // The old stream must be gone before the next choice; otherwise the next wait would
            // end at once on the speaker of the case before.
            player.stop();
            EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000)) << choice.label;
        }
    }

    TEST_F(SoundPlayerTest, AMissingFileWritesThe4030LineAndPlaysNothing)
    {
        ProgramState &state = m_fixture.state();
        state.settings.Debug = QStringLiteral("1");
        // This marker is the first of the two log lines counted below, so the failed cue must add
        // exactly one.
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
        // Only the end of the line is compared. Nothing may follow the last comma and space.
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral("Dialer - Problem While Playing File (4030), ") + path
                                      + QStringLiteral(", ")))
            << lines[1].toStdString();
        // A stream started by mistake would need a moment to show on the server, so an immediate
        // check could miss it.
        waitUntil([] { return false; }, 100);
        EXPECT_TRUE(ourStreamSinks().isEmpty());
    }

    TEST_F(SoundPlayerTest, ARingStartedAgainPlaysFromItsBeginning)
    {
        RecordedPlayer cues("cuering", m_fixture.state());
        ASSERT_TRUE(cues.ready());
        SoundPlayer &player = cues.player;
        CueEvents &events = cues.events;
        Recording &recording = cues.recording;

        player.PlayFile(QStringLiteral("ringing.wav"));
        waitUntil([] { return false; }, 400);
        player.PlayFile(QStringLiteral("ringing.wav"));
        ASSERT_TRUE(waitUntil([&] { return events.finished.size() == 2; }, 5000));
        waitUntil([] { return false; }, 200);
        const QByteArray heard = recording.stop();
        const QList<Stretch> stretches = stretchesOfSound(heard);

        const QString ring = wavPath(QStringLiteral("ringing.wav"));
        // The first ring stopped where the second began: never both at once.
        EXPECT_LT(peakLevel(heard), 0.5);
        EXPECT_EQ(events.finished, (QList<QPair<QString, bool>>{{ring, false}, {ring, true}}));
        // The cut part of the first ring, then the whole of the second: together
        // clearly more than one ring, and all of it the ring's two tones.
        ASSERT_FALSE(stretches.isEmpty());
        int ringMs = 0;
        for (const Stretch &stretch : stretches)
        {
            ringMs += stretch.lengthMs();
            EXPECT_GT(toneShare(stretch.samples, Recording::rate, 440) + toneShare(stretch.samples, Recording::rate, 480), 0.8)
                << describe(stretches).toStdString();
        }
        EXPECT_GE(ringMs, 1000 + 150) << describe(stretches).toStdString();
        EXPECT_GE(stretches.last().lengthMs(), 1000 - 30) << describe(stretches).toStdString();
    }

    TEST_F(SoundPlayerTest, CuesOfOtherFormatsSoundAsWritten)
    {
        struct Layout
        {
            int rate;
            int channels;
            int bits;
            double frequency;
        };
        // Each with a tone of its own, so a misread layout shows as a wrong pitch
        // or length. The first comes twice, the second cutting the first.
        const Layout layouts[] = {
            {8000, 1, 8, 1000}, {8000, 1, 8, 1000}, {44100, 2, 16, 2000}, {22050, 2, 8, 1500}, {16000, 1, 16, 700}};
        constexpr int toneMs = 400;
        QTemporaryDir dir;
        QStringList paths;
        for (const Layout &layout : layouts)
        {
            const QString path = dir.filePath(
                QStringLiteral("cue%1-%2-%3.wav").arg(layout.rate).arg(layout.channels).arg(layout.bits));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(sineWave(layout.rate, layout.channels, layout.bits, layout.frequency, toneMs));
            paths.append(path);
        }

        RecordedPlayer cues("cueformat", m_fixture.state());
        ASSERT_TRUE(cues.ready());
        SoundPlayer &player = cues.player;
        CueEvents &events = cues.events;
        Recording &recording = cues.recording;

        // An absolute name is taken as it is.
        player.PlayFile(paths[0]);
        player.PlayFile(paths[1]);
        for (int i = 2; i < paths.size(); ++i)
        {
            ASSERT_TRUE(waitUntil([&] { return events.finished.size() == i; }, 5000)) << i;
            waitUntil([] { return false; }, 100);
            player.PlayFile(paths[i]);
        }
        ASSERT_TRUE(waitUntil([&] { return events.finished.size() == paths.size(); }, 5000));
        waitUntil([] { return false; }, 200);
        const QList<Stretch> stretches = stretchesOfSound(recording.stop());

        EXPECT_TRUE(events.failed.isEmpty());
        EXPECT_EQ(events.started, paths);
        EXPECT_EQ(events.finished.first(), qMakePair(paths[0], false));
        for (int i = 1; i < paths.size(); ++i)
            EXPECT_EQ(events.finished[i], qMakePair(paths[i], true));
        // The cut one leaves nothing or a sliver; each other one its whole tone.
        ASSERT_GE(stretches.size(), 4) << describe(stretches).toStdString();
        const QList<Stretch> whole = stretches.mid(stretches.size() - 4);
        for (int i = 0; i < 4; ++i)
        {
            const Layout &layout = layouts[i + 1];
            EXPECT_NEAR(whole[i].lengthMs(), toneMs, 30) << layout.rate << "/" << layout.channels << "/" << layout.bits;
            EXPECT_GT(toneShare(whole[i].samples, Recording::rate, layout.frequency), 0.8)
                << layout.rate << "/" << layout.channels << "/" << layout.bits;
        }
    }

    // Longer than the part of a cue handed over at once: the rest follows as
    // the server asks, soon enough that the tone has no gap.
    TEST_F(SoundPlayerTest, ACueLongerThanTheServersBufferPlaysWithoutAGap)
    {
        constexpr int toneMs = 3500;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(sineWave(16000, 1, 16, 900, toneMs));
        file.close();

        RecordedPlayer cues("cuelong", m_fixture.state());
        ASSERT_TRUE(cues.ready());
        SoundPlayer &player = cues.player;
        CueEvents &events = cues.events;
        Recording &recording = cues.recording;

        player.PlayFile(path);
        ASSERT_TRUE(waitUntil([&] { return !events.finished.isEmpty(); }, 10000));
        waitUntil([] { return false; }, 200);
        const QList<Stretch> stretches = stretchesOfSound(recording.stop());

        EXPECT_TRUE(events.failed.isEmpty());
        EXPECT_EQ(events.finished.first(), qMakePair(path, true));
        ASSERT_EQ(stretches.size(), 1) << describe(stretches).toStdString();
        EXPECT_NEAR(stretches.first().lengthMs(), toneMs, 30);
    }

    TEST_F(SoundPlayerTest, FiftyQuickCuesEachCutTheOneBeforeAndOnlyTheLastPlaysToItsEnd)
    {
        RecordedPlayer cues("cueburst", m_fixture.state());
        ASSERT_TRUE(cues.ready());
        SoundPlayer &player = cues.player;
        CueEvents &events = cues.events;
        Recording &recording = cues.recording;

        // Keys typed much faster than any cue lasts, with the ring and the hang-up
        // among them; the last is the hang-up (on 250 ms, off 250 ms, on 250 ms).
        const QStringList names = {QStringLiteral("Tone1.wav"), QStringLiteral("ringing.wav"),
                                   QStringLiteral("Tone5.wav"), QStringLiteral("Tonestar.wav"),
                                   QStringLiteral("Hangup.wav")};
        constexpr int cueCount = 50;
        QStringList expectedStarted;
        for (int i = 0; i < cueCount; ++i)
            expectedStarted.append(wavPath(names[i % names.size()]));
        ASSERT_TRUE(expectedStarted.last().endsWith(QStringLiteral("/Hangup.wav")));
        int played = 0;
        QTimer keys;
        keys.setInterval(20);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            player.PlayFile(names[played % names.size()]);
            if (++played == cueCount)
                keys.stop();
        });
        keys.start();
        ASSERT_TRUE(waitUntil([&] { return played == cueCount && events.finished.size() == cueCount; }, 15000))
            << played << " cues played, " << events.finished.size() << " finished";
        waitUntil([] { return false; }, 200);
        const QByteArray heard = recording.stop();
        const QList<Stretch> stretches = stretchesOfSound(heard);

        EXPECT_EQ(events.started, expectedStarted);
        QList<QPair<QString, bool>> expectedFinished;
        for (int i = 0; i < cueCount; ++i)
            expectedFinished.append({expectedStarted[i], i == cueCount - 1});
        EXPECT_EQ(events.finished, expectedFinished);
        EXPECT_TRUE(events.failed.isEmpty());
        EXPECT_FALSE(player.isPlaying());
        EXPECT_TRUE(player.currentFile().isEmpty());
        // Each cue stopped where the next began, and nothing of the cut ones
        // stays on the server.
        EXPECT_LT(peakLevel(heard), 0.5);
        EXPECT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));

        // The hang-up is heard whole, and nothing after it: its two bursts end the
        // recording, 250 ms apart.
        ASSERT_GE(stretches.size(), 2) << describe(stretches).toStdString();
        const Stretch &lastBurst = stretches.last();
        const Stretch &firstBurst = stretches[stretches.size() - 2];
        EXPECT_NEAR(lastBurst.lengthMs(), 250, 30) << describe(stretches).toStdString();
        EXPECT_NEAR(lastBurst.startMs - firstBurst.endMs, 250, 30) << describe(stretches).toStdString();
        // The first burst may run on from the cue cut just before it.
        EXPECT_GE(firstBurst.lengthMs(), 250 - 30) << describe(stretches).toStdString();
        EXPECT_GT(toneShare(lastBurst.samples, Recording::rate, 425), 0.8);
        EXPECT_GT(toneShare(firstBurst.tail(200), Recording::rate, 425), 0.8);
    }

    TEST_F(SoundPlayerTest, AnIdlePlayerKeepsNothingRunning)
    {
        SoundPlayer player(m_fixture.state().log, m_fixture.state().settings);
        CueEvents events(player);
        // A cue is played first, so that the thread exists and has had a stream to give up before
        // its rest is measured.
        player.PlayFile(QStringLiteral("Tone1.wav"));
        ASSERT_TRUE(waitUntil([&] { return !events.finished.isEmpty(); }, 5000));
        ASSERT_TRUE(waitUntil([] { return ourStreamSinks().isEmpty(); }, 2000));

        // The thread that talks with the sound server sleeps until the next cue:
        // no stream, timer or poll wakes it.
        const qint64 before = wakeUpsOfThread(CueOutput::threadName);
        ASSERT_GE(before, 0) << "no thread named " << CueOutput::threadName;
        // Two seconds are long enough for a regular timer to show: one that fires every 100 ms
        // would add about 20 switches, far more than the 2 allowed.
        waitUntil([] { return false; }, 2000);
        const qint64 after = wakeUpsOfThread(CueOutput::threadName);
        EXPECT_LE(after - before, 2);

        // And it still plays the next cue.
        player.PlayFile(QStringLiteral("Tone2.wav"));
        // The count includes the first tone, so 2 means that the new cue has ended.
        ASSERT_TRUE(waitUntil([&] { return events.finished.size() == 2; }, 5000));
        EXPECT_EQ(events.finished.last(), qMakePair(wavPath(QStringLiteral("Tone2.wav")), true));
    }

} // namespace
