// The mixer: its arithmetic and device lists alone, then against a real sound
// server (PulseAudio with the null sink "spk" and the null source "mic" as
// defaults, as scripts/test.sh starts it), read back with pactl.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/audio/mixer.h"
#include "test_support.h"

namespace
{
    // ---- Arithmetic and texts, no server needed ----

    struct LevelRow
    {
        // Slider position in percent, 0 to 100.
        qint32 level;
        // Expected value on the mixer's scale, which runs from 0 to 65535.
        qint32 mixerValue;
    };

    // Exact halves separate this rule from plain rounding up: 10 gives 6553.5 and goes up to the
    // even 6554, while 30 gives 19660.5 and goes down to the even 19660. Rounding halves up would
    // turn 30 into 19661 and fail the row.
    TEST(MixerArithmetic, LevelToMixerValueRoundsHalvesToEven)
    {
        // 10, 30, 50, 70 and 90 fall on exact halves, both ways.
        const LevelRow rows[] = {{0, 0},         {1, 655},       {10, 6554},     {30, 19660},
                                 {50, 32768},    {70, 45874},    {90, 58982},    {99, 64880},
                                 {100, 65535}};
        for (const LevelRow &row : rows)
            EXPECT_EQ(mixerValueFromLevel(row.level), row.mixerValue) << "level " << row.level;
    }

    // nearbyint() follows the current rounding mode, by default to nearest with halves to even, so
    // it serves as a second, independent calculation of the same rule. At 70 it sees 45874.5 and
    // gives 45874.
    TEST(MixerArithmetic, AgreesWithFloatingPointRoundingForEverySliderPosition)
    {
        for (qint32 level = 0; level <= 100; ++level)
            EXPECT_EQ(mixerValueFromLevel(level), qint32(std::nearbyint(level * 65535.0 / 100))) << level;
    }

    // Both conversions have to lose nothing on the way back. Otherwise a slider would move by
    // itself when its own level is read back, or a stored mixer value would drift with each pass
    // through the server's scale.
    TEST(MixerArithmetic, LevelsAndMixerValuesSurviveTheRoundTrips)
    {
        // One percent is about 655 mixer steps, so the rounding on the way out is far too small to
        // reach a neighbouring level on the way back.
        for (qint32 level = 0; level <= 100; ++level)
            ASSERT_EQ(levelFromMixerValue(mixerValueFromLevel(level)), level);
        // The server's scale has one value more than the mixer's, 0 to 65536 against 0 to 65535,
        // so each mixer value can have a server value of its own. ASSERT stops at the first
        // mismatch instead of printing up to 65536 of them.
        for (qint32 value = 0; value <= mixerFullScale; ++value)
            ASSERT_EQ(mixerValueFromPulseVolume(pulseVolumeFromMixerValue(value)), value);
    }

    // Mixer value 65535 corresponds to server volume 65536, so the conversion scales by
    // 65536/65535 and is not a plain copy. The difference shows from the middle of the range
    // upwards.
    TEST(MixerArithmetic, FullScaleIsTheServersNormalVolume)
    {
        // Serves both tables below; the direction tested decides which field is the input and
        // which the expected result.
        struct Row
        {
            qint32 mixerValue;
            quint32 pulseVolume;
        };
        // 32768 * 65536 / 65535 is just above 32768.5 and rounds to 32769, while 19660 becomes
        // about 19660.3 and stays 19660.
        const Row toPulse[] = {{0, 0}, {19660, 19660}, {32768, 32769}, {65535, 65536}};
        for (const Row &row : toPulse)
            EXPECT_EQ(pulseVolumeFromMixerValue(row.mixerValue), row.pulseVolume) << row.mixerValue;

        // Above 100 % the server may go further than a mixer can show.
        const Row fromPulse[] = {{0, 0}, {16384, 16384}, {32768, 32768}, {65535, 65536}, {65535, 98304}};
        // Server volume 32768 scales to 32767.5 and rounds to 32768, the same mixer value that
        // 32769 comes back to. 98304 is one and a half times normal volume and is held at 65535.
        for (const Row &row : fromPulse)
            EXPECT_EQ(mixerValueFromPulseVolume(row.pulseVolume), row.mixerValue) << row.pulseVolume;
    }

    TEST(MixerTexts, FailureLineCarriesTheTrimmedErrorText)
    {
        EXPECT_EQ(mixerFailureMessage(), u"Unable to find speakers or microphone (4020)");
        // The blank in front and the newline behind are cut off, so the text joins the message on
        // a single line after the comma.
        EXPECT_EQ(mixerFailureLogLine(QStringLiteral(" Connection refused\n")),
                  u"Unable to find speakers or microphone (4020), Connection refused");
        EXPECT_EQ(mixerErrorText(0), u"OK");
    }

    // Calls on a null handle have to return false rather than crash, because a SoundMixer whose
    // start failed still receives slider changes.
    TEST(MixerWithoutHandle, LookupsAndSetsFail)
    {
        // Filled in with plausible values, so that the null handle is the reason for the failures
        // and not an empty record.
        MixerControl control;
        control.dwControlType = controlTypeVolume;
        control.componentType = componentTypeSpeakers;
        control.channels = 2;
        EXPECT_FALSE(GetVolumeControl(nullptr, componentTypeSpeakers, controlTypeVolume, control));
        EXPECT_FALSE(SetVolumeControl(nullptr, control, 100));
        // A value no mixer can return; finding it unchanged afterwards proves that a failed read
        // leaves the output argument alone.
        qint32 value = -1;
        EXPECT_FALSE(getVolumeControlValue(nullptr, control, value));
        EXPECT_EQ(value, -1);

        // No startMixer() or openMixerDevice() is called here, so this mixer has no handle.
        Settings settings;
        SoundMixer mixer(settings);
        // False reports that no volume was set, yet the new level is stored in the settings the
        // mixer was constructed with.
        EXPECT_FALSE(mixer.sliderChanged(SoundMixer::speakerSlider, 40));
        EXPECT_EQ(settings.SpkLevel, 40); // the level keeps its new value
        // An empty optional keeps "could not be read" apart from a genuine level of 0.
        EXPECT_EQ(mixer.readLevel(SoundMixer::speakerSlider), std::nullopt);
    }

    // Falling back to entry zero means a list with entries has a selection even after the saved
    // device was unplugged or renamed.
    TEST(DeviceLists, SavedNameSelectsItsFirstExactMatchOrEntryZero)
    {
        const QStringList names = {QStringLiteral("Speakers (USB)"), QStringLiteral("Headset"),
                                   QStringLiteral("Line Out"), QStringLiteral("Headset")};
        struct Row
        {
            QString saved;
            int selected;
        };
        const Row rows[] = {
            {QStringLiteral("Line Out"), 2},
            {QStringLiteral("Headset"), 1}, // two of that name: the first
            {QStringLiteral("Gone Device"), 0},
            {QString(), 0},
            {QStringLiteral("headset"), 0}, // exact text only
            {QStringLiteral("Line Out "), 0},
        };
        for (const Row &row : rows)
            EXPECT_EQ(selectSavedDevice(names, row.saved), row.selected) << row.saved.toStdString();
        // With no entries there is nothing to fall back to, so the result is -1 and must not be
        // used as an index.
        EXPECT_EQ(selectSavedDevice({}, QStringLiteral("Headset")), -1);
    }

    // The saved names select by text, each in its own list: "Mic B" is entry 1 of the inputs, "Out
    // C" entry 2 of the outputs.
    TEST(DeviceLists, FilledInSystemOrderWithTheSavedDevicesSelected)
    {
        Settings settings;
        settings.AudioRecordingName = QStringLiteral("Mic B");
        settings.AudioPlaybackName = QStringLiteral("Out C");
        // The second name carries a NUL and trailing characters. The name has to end at the NUL,
        // and the saved "Mic B" has to match the shortened text, or entry 0 would be selected
        // instead.
        const QStringList inputs = {QStringLiteral("Mic A"), QStringLiteral("Mic B") + QChar(u'\0') + QStringLiteral("junk")};
        const QStringList outputs = {QStringLiteral("Out A"), QStringLiteral("Out B"), QStringLiteral("Out C")};

        // An empty optional stands for the case without an input device, hence the ASSERT before
        // the lists are dereferenced.
        const std::optional<DeviceLists> lists = fillDeviceLists(inputs, outputs, settings);
        ASSERT_TRUE(lists);
        EXPECT_EQ(lists->recording.names, (QStringList{QStringLiteral("Mic A"), QStringLiteral("Mic B")}));
        EXPECT_EQ(lists->recording.selected, 1);
        EXPECT_EQ(lists->playback.names, outputs);
        EXPECT_EQ(lists->playback.selected, 2);
    }

    // A missing input alone is enough for the empty result, even with an output present. Passing
    // false as the last argument skips that check and gives lists in which the recording side is
    // empty.
    TEST(DeviceLists, NoInputDeviceIsTheNoSoundCardPathUnlessNotChecked)
    {
        Settings settings;
        const QStringList outputs = {QStringLiteral("Out A")};
        EXPECT_FALSE(fillDeviceLists({}, outputs, settings).has_value());

        const std::optional<DeviceLists> lists = fillDeviceLists({}, outputs, settings, false);
        ASSERT_TRUE(lists);
        EXPECT_TRUE(lists->recording.names.isEmpty());
        // -1 marks the empty list, while the playback list falls back to entry 0 because no name
        // is saved.
        EXPECT_EQ(lists->recording.selected, -1);
        EXPECT_EQ(lists->playback.selected, 0);
    }

    // Unlike selectSavedDevice(), this lookup has no fallback to entry zero: when neither the
    // description nor the stored position fits, the result is -1.
    TEST(DeviceLists, TheChosenDeviceIsFoundByDescriptionElseByPosition)
    {
        // Entries 1 and 3 share a description and differ in their server name, which makes the
        // first-match rule visible.
        const QList<SoundDevice> devices = {{"usb", QStringLiteral("Speakers (USB)")},
                                            {"headset", QStringLiteral("Headset")},
                                            {"line", QStringLiteral("Line Out")},
                                            {"headset2", QStringLiteral("Headset")}};
        struct Row
        {
            // Printed when the row fails, since several rows differ in a single field.
            const char *label;
            QString name;
            // The stored position as text. It may have blanks around it, as " 1 " shows, and may
            // be no number at all.
            QString id;
            int position;
        };
        // With four devices the valid positions are 0 to 3, so "3" is the last that works and "4"
        // gives -1. In the second row the id "3" would also lead to a "Headset", but the
        // description is tried first and finds entry 1.
        const Row rows[] = {
            {"by description", QStringLiteral("Line Out"), QString(), 2},
            {"two of that description: the first", QStringLiteral("Headset"), QStringLiteral("3"), 1},
            {"the description wins over the position", QStringLiteral("Line Out"), QStringLiteral("0"), 2},
            {"gone: by position", QStringLiteral("Gone Device"), QStringLiteral("3"), 3},
            {"no description stored", QString(), QStringLiteral(" 1 "), 1},
            {"letter case counts", QStringLiteral("headset"), QString(), -1},
            {"position out of range", QStringLiteral("Gone Device"), QStringLiteral("4"), -1},
            {"negative position", QString(), QStringLiteral("-1"), -1},
            {"position no number", QString(), QStringLiteral("first"), -1},
            {"nothing stored", QString(), QString(), -1},
        };
        for (const Row &row : rows)
            EXPECT_EQ(chosenDevicePosition(devices, row.name, row.id), row.position) << row.label;
        EXPECT_EQ(chosenDevicePosition({}, QStringLiteral("Headset"), QStringLiteral("0")), -1);
    }

    // ---- Against the sound server ----

    // Sets an environment variable for one test and puts back what was there.
    class EnvironmentOverride final
    {
    public:
        // The old state is read in the initialisers, before the body overwrites it. The name is
        // kept as a pointer and not copied, so it has to outlive the object; a string literal
        // does.
        EnvironmentOverride(const char *name, const QByteArray &value)
            : m_name(name)
            , m_wasSet(qEnvironmentVariableIsSet(name))
            , m_old(qgetenv(name))
        {
            qputenv(name, value);
        }
        ~EnvironmentOverride()
        {
            // qgetenv() returns an empty array for an unset variable as well as for an empty one,
            // so the separate flag decides between restoring the value and removing the variable.
            if (m_wasSet)
                qputenv(m_name, m_old);
            else
                qunsetenv(m_name);
        }
        // A copy would restore the variable a second time, possibly after something else had
        // changed it.
        Q_DISABLE_COPY_MOVE(EnvironmentOverride)

    private:
        const char *m_name;
        bool m_wasSet;
        QByteArray m_old;
    };

    struct PactlResult
    {
        bool ok = false;
        // The trimmed standard output on success, otherwise a message that names the command,
        // ready to be streamed into a failed assertion.
        QString output;
    };

    // pactl with a bound, so a stuck server fails the test instead of hanging it.
    PactlResult pactl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        // waitForFinished() also returns false when the process could not be started, so a missing
        // pactl comes back as a failed result too.
        if (!process.waitForFinished(5000))
        {
            process.kill();
            // Collects the killed process, as destroying a QProcess that is still running prints a
            // warning and blocks.
            process.waitForFinished(1000);
            return {false, QStringLiteral("pactl %1: no answer within 5 s").arg(arguments.join(u' '))};
        }
        const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // The exit code means something only after a normal exit, so a crash is tested for first.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return {false, QStringLiteral("pactl %1: %2 %3")
                               .arg(arguments.join(u' '), output,
                                    QString::fromUtf8(process.readAllStandardError()).trimmed())};
        return {true, output};
    }

    // The raw volume of every channel, as "pactl get-sink-volume" shows it.
    QList<quint32> channelVolumes(const char *kind, const QString &device)
    {
        // The kind, "sink" or "source", goes into the command name: "sink" gives get-sink-volume.
        const PactlResult result = pactl({QStringLiteral("get-%1-volume").arg(QLatin1String(kind)), device});
        EXPECT_TRUE(result.ok) << result.output.toStdString();
        QList<quint32> volumes;
        // Each channel is printed like "front-left: 32768 /  50% / -18.06 dB". Only the raw number
        // is followed directly by a blank and a slash; the percentage has its % sign in between,
        // so there is one match for each channel.
        static const QRegularExpression channel(QStringLiteral("(\\d+) /"));
        for (const QRegularExpressionMatch &match : channel.globalMatch(result.output))
            volumes.append(match.captured(1).toUInt());
        // An empty list would mean the output was not understood. EXPECT is used because the
        // ASSERT macros return without a value and so cannot stand in a function that returns one.
        EXPECT_FALSE(volumes.isEmpty()) << result.output.toStdString();
        return volumes;
    }

    QList<quint32> sinkVolumes(const QString &sink) { return channelVolumes("sink", sink); }
    QList<quint32> sourceVolumes(const QString &source) { return channelVolumes("source", source); }

    // One value sets all channels alike, several set them one by one. Both raw numbers and
    // percentages work, as the texts go to pactl unchanged.
    void setVolumes(const char *kind, const QString &device, const QStringList &volumes)
    {
        const PactlResult result =
            pactl(QStringList{QStringLiteral("set-%1-volume").arg(QLatin1String(kind)), device} + volumes);
        // A failure ends this helper, not the calling test, which runs on and is marked as failed.
        ASSERT_TRUE(result.ok) << result.output.toStdString();
    }

    // The expected reading when every channel has the same volume. Comparing whole lists also
    // catches a wrong number of channels; two is what the test devices are expected to have.
    QList<quint32> allChannels(quint32 volume, qsizetype channels = 2) { return QList<quint32>(channels, volume); }

    // The path a slider level takes to the server, in two roundings: 50 becomes mixer value 32768
    // and then server volume 32769, not the 32768 that pactl would set for 50%.
    quint32 pulseVolumeOfLevel(qint32 level) { return pulseVolumeFromMixerValue(mixerValueFromLevel(level)); }

    // The server's sinks or sources as pactl lists them (in the server's
    // order), the speakers' monitors left out.
    QList<SoundDevice> pactlDevices(const char *kind)
    {
        const PactlResult result = pactl({QStringLiteral("list"), QString::fromLatin1(kind)});
        EXPECT_TRUE(result.ok) << result.output.toStdString();
        // Splitting at these headings leaves one block per device. The empty piece in front of the
        // first heading is skipped, and empty output gives no blocks at all.
        static const QRegularExpression blockStart(QStringLiteral("^(Sink|Source) #"),
                                                   QRegularExpression::MultilineOption);
        // The multiline option lets ^ and $ match at each line, as the wanted line lies somewhere
        // inside the block.
        static const QRegularExpression name(QStringLiteral("^\\s*Name: (.*)$"), QRegularExpression::MultilineOption);
        static const QRegularExpression description(QStringLiteral("^\\s*Description: (.*)$"),
                                                    QRegularExpression::MultilineOption);
        // An ordinary source says "Monitor of Sink: n/a", which the lookahead excludes, so a match
        // means a real monitor. Sinks have no such line and are kept.
        static const QRegularExpression monitor(QStringLiteral("^\\s*Monitor of Sink: (?!n/a)"),
                                                QRegularExpression::MultilineOption);
        QList<SoundDevice> devices;
        for (const QString &block : result.output.split(blockStart, Qt::SkipEmptyParts))
        {
            if (!monitor.match(block).hasMatch())
                devices.append(
                    {name.match(block).captured(1).trimmed().toUtf8(), description.match(block).captured(1).trimmed()});
        }
        return devices;
    }

    // Joins name and description into one text, so that a single list comparison covers both and
    // the order, and a failure prints readable entries.
    QStringList namesOf(const QList<SoundDevice> &devices)
    {
        QStringList names;
        for (const SoundDevice &device : devices)
            names.append(QString::fromUtf8(device.name) + QStringLiteral(" = ") + device.description);
        return names;
    }

    const QString defaultSink = QStringLiteral("spk");
    const QString defaultSource = QStringLiteral("mic");

    // Each test runs alone on the server's volumes (ctest runs these binaries
    // side by side), with a sink and a source of its own besides the defaults.
    class SoundServerTest : public testing::Test
    {
    protected:
        // A fatal failure in here, or in loadModule() called from here, keeps the test body from
        // running. TearDown() still runs and unloads whatever had been loaded by then.
        void SetUp() override
        {
            const PactlResult info = pactl({QStringLiteral("info")});
            ASSERT_TRUE(info.ok) << "No sound server answers (" << info.output.toStdString()
                                 << "). These tests need PulseAudio with the null sink \"spk\" and the null source "
                                    "\"mic\" as defaults under XDG_RUNTIME_DIR="
                                 << qgetenv("XDG_RUNTIME_DIR").toStdString() << "; scripts/test.sh starts one.";
            // Several tests change or compare the volumes of the default devices by these names,
            // so other defaults would make their results meaningless.
            ASSERT_TRUE(info.output.contains(QStringLiteral("Default Sink: spk"))
                        && info.output.contains(QStringLiteral("Default Source: mic")))
                << "The sound server's defaults are not \"spk\" and \"mic\":\n"
                << info.output.toStdString();

            // The lock file lies in the runtime directory that the processes sharing this server
            // have in common, so they wait for each other.
            const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath());
            // Held by the fixture object, so it is released when that is destroyed, after
            // TearDown() has unloaded the modules.
            m_lock = std::make_unique<QLockFile>(runtime + QStringLiteral("/kalimbara-mixer-test.lock"));
            ASSERT_TRUE(m_lock->tryLock(60000)) << "another mixer test holds the server's volumes";

            // The process id keeps the names apart from those of other test binaries running at
            // the same time.
            const QString suffix = QString::number(QCoreApplication::applicationPid());
            sink = QStringLiteral("kalimbara_test_sink_") + suffix;
            source = QStringLiteral("kalimbara_test_source_") + suffix;
            loadModule(QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink);
            loadModule(QStringLiteral("module-null-source"), QStringLiteral("source_name=") + source);
        }

        void TearDown() override
        {
            // The results are ignored: a module that is already gone is no reason to fail the
            // test.
            for (const QString &module : std::as_const(m_modules))
                pactl({QStringLiteral("unload-module"), module});
        }

        void loadModule(const QString &module, const QString &argument)
        {
            const PactlResult result = pactl({QStringLiteral("load-module"), module, argument});
            ASSERT_TRUE(result.ok) << result.output.toStdString();
            // On success pactl prints the index of the new module, which is what unload-module
            // takes in TearDown().
            m_modules.append(result.output);
        }

        // gtest builds a new fixture for each test, so every test starts with default settings.
        Settings settings;
        QString sink;
        QString source;

    private:
        std::unique_ptr<QLockFile> m_lock;
        QStringList m_modules;
    };

    // Uses the settings loaded into the program state instead of the fixture's own, because the
    // levels that loading supplies when none are saved are under test.
    TEST_F(SoundServerTest, FirstStartWithoutSavedLevelsSetsBothVolumesToHalfScale)
    {
        // 10 % is far from half scale, so the final volume cannot be left over from before.
        setVolumes("sink", defaultSink, {QStringLiteral("10%")});
        setVolumes("source", defaultSource, {QStringLiteral("10%")});
        StateFixture fixture;
        ProgramState &state = fixture.state();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(LoadSettings(state.settingsContext(), state.settings, state.config).ok);

        SoundMixer mixer(state.settings);
        // Without names given, the start has to pick the server's defaults; szName below shows
        // which devices were found.
        const SoundMixer::Startup startup = mixer.startMixer();
        ASSERT_TRUE(startup.ok) << startup.logLine.toStdString();

        EXPECT_EQ(mixer.lastMixerResult, 0);
        EXPECT_EQ(mixer.SpeakerVolume.szName, defaultSink);
        EXPECT_EQ(mixer.MicVolume.szName, defaultSource);
        // Half scale is level 50 and mixer value 32768, which the server holds as 32769.
        EXPECT_EQ(sinkVolumes(defaultSink), allChannels(pulseVolumeFromMixerValue(32768)));
        EXPECT_EQ(sourceVolumes(defaultSource), allChannels(pulseVolumeFromMixerValue(32768)));
        EXPECT_EQ(mixer.readLevel(SoundMixer::speakerSlider), 50);
        EXPECT_EQ(mixer.readLevel(SoundMixer::microphoneSlider), 50);
    }

    // Starting also corrects the settings themselves: levels outside 0 to 100 are brought to the
    // nearest end and written back, so 150 becomes 100 and -5 becomes 0.
    TEST_F(SoundServerTest, StoredLevelsAreAppliedToTheDefaultDevicesAtStart)
    {
        struct Row
        {
            qint16 spk, mic;
            qint16 heldSpk, heldMic; // the levels as the sliders hold them
        };
        const Row rows[] = {{30, 70, 30, 70}, {0, 100, 0, 100}, {100, 0, 100, 0}, {150, -5, 100, 0}};
        for (const Row &row : rows)
        {
            SCOPED_TRACE(testing::Message() << "SpkLevel " << row.spk << ", MicLevel " << row.mic);
            // Something else first, so only the start can have set them.
            setVolumes("sink", defaultSink, {QStringLiteral("20000"), QStringLiteral("40000")});
            setVolumes("source", defaultSource, {QStringLiteral("20000"), QStringLiteral("40000")});
            settings.SpkLevel = row.spk;
            settings.MicLevel = row.mic;

            // A new mixer for each row, because the levels are applied by startMixer().
            SoundMixer mixer(settings);
            ASSERT_TRUE(mixer.startMixer().ok);

            EXPECT_EQ(sinkVolumes(defaultSink), allChannels(pulseVolumeOfLevel(row.heldSpk)));
            EXPECT_EQ(sourceVolumes(defaultSource), allChannels(pulseVolumeOfLevel(row.heldMic)));
            EXPECT_EQ(settings.SpkLevel, row.heldSpk);
            EXPECT_EQ(settings.MicLevel, row.heldMic);
        }
    }

    // The channels start out unequal, so a set that reached just the first one would leave the
    // second at 90 % and fail the comparison.
    TEST_F(SoundServerTest, SliderLevelsReachTheChosenDevicesOnEveryChannel)
    {
        setVolumes("sink", sink, {QStringLiteral("10%"), QStringLiteral("90%")});
        setVolumes("source", source, {QStringLiteral("10%"), QStringLiteral("90%")});
        // Kept for the end of the test: opening the mixer by name and moving its sliders must not
        // touch the default devices.
        const QList<quint32> defaultSinkBefore = sinkVolumes(defaultSink);
        const QList<quint32> defaultSourceBefore = sourceVolumes(defaultSource);

        SoundMixer mixer(settings);
        ASSERT_TRUE(mixer.openMixerDevice({sink, source}));
        EXPECT_EQ(mixer.SpeakerVolume.szName, sink);
        EXPECT_EQ(mixer.MicVolume.szName, source);

        for (const qint32 level : {0, 1, 10, 30, 50, 99, 100})
        {
            SCOPED_TRACE(testing::Message() << "level " << level);
            EXPECT_TRUE(mixer.sliderChanged(SoundMixer::speakerSlider, level));
            EXPECT_EQ(settings.SpkLevel, level);
            EXPECT_EQ(sinkVolumes(sink), allChannels(pulseVolumeOfLevel(level)));
            EXPECT_EQ(mixer.readLevel(SoundMixer::speakerSlider), level);

            // The microphone gets the opposite level, so a mix-up of the two devices shows at
            // every step but 50, where both are equal.
            const qint32 micLevel = 100 - level;
            EXPECT_TRUE(mixer.sliderChanged(SoundMixer::microphoneSlider, micLevel));
            EXPECT_EQ(settings.MicLevel, micLevel);
            EXPECT_EQ(sourceVolumes(source), allChannels(pulseVolumeOfLevel(micLevel)));
            EXPECT_EQ(mixer.readLevel(SoundMixer::microphoneSlider), micLevel);
        }
        // The wizard's slider at 30 gives the mixer value 19660.
        ASSERT_TRUE(mixer.sliderChanged(SoundMixer::speakerSlider, 30));
        qint32 value = 0;
        // Reads the mixer value itself, as readLevel() would round it to percent and hide an error
        // of a few steps.
        ASSERT_TRUE(getVolumeControlValue(mixer.hMixer.get(), mixer.SpeakerVolume, value));
        EXPECT_EQ(value, 19660);

        EXPECT_EQ(sinkVolumes(defaultSink), defaultSinkBefore);
        EXPECT_EQ(sourceVolumes(defaultSource), defaultSourceBefore);
    }

    // Works on a handle from openMixer() without a SoundMixer, so no slider or start code can set
    // the volumes in between.
    TEST_F(SoundServerTest, VolumesSetOutsideAreReadBackOnTheMixerScale)
    {
        HMIXER hMixer;
        // Zero means success here; the controls can be looked up only after that.
        ASSERT_EQ(openMixer(hMixer, {sink, source}), 0);
        MixerControl speaker;
        MixerControl microphone;
        ASSERT_TRUE(GetVolumeControl(hMixer.get(), componentTypeSpeakers, controlTypeVolume, speaker));
        ASSERT_TRUE(GetVolumeControl(hMixer.get(), componentTypeMicrophone, controlTypeVolume, microphone));

        struct Row
        {
            QStringList volumes;
            qint32 mixerValue;
        };
        // The last row shows that channels are not averaged: 58982 * 65535 / 65536 is about
        // 58981.1 and gives 58981, and the quieter 6554 has no influence.
        const Row rows[] = {
            {{QStringLiteral("0")}, 0},
            {{QStringLiteral("16384")}, 16384},
            {{QStringLiteral("32768")}, 32768},
            {{QStringLiteral("65536")}, 65535},
            {{QStringLiteral("98304")}, 65535},                          // 150 %
            {{QStringLiteral("6554"), QStringLiteral("58982")}, 58981},  // the louder channel
        };
        for (const Row &row : rows)
        {
            SCOPED_TRACE(row.volumes.join(u' ').toStdString());
            setVolumes("sink", sink, row.volumes);
            setVolumes("source", source, row.volumes);
            // Reset before each read, so that a value left from the previous one cannot pass for a
            // result.
            qint32 value = -1;
            ASSERT_TRUE(getVolumeControlValue(hMixer.get(), speaker, value));
            EXPECT_EQ(value, row.mixerValue);
            value = -1;
            ASSERT_TRUE(getVolumeControlValue(hMixer.get(), microphone, value));
            EXPECT_EQ(value, row.mixerValue);
        }
    }

    // Each row breaks a single condition: an empty control with a valid value, or a valid control
    // with a value just outside 0 to 65535.
    TEST_F(SoundServerTest, SetsThatCannotBeDoneLeaveTheVolumeAndSaySo)
    {
        HMIXER hMixer;
        ASSERT_EQ(openMixer(hMixer, {sink, source}), 0);
        MixerControl speaker;
        ASSERT_TRUE(GetVolumeControl(hMixer.get(), componentTypeSpeakers, controlTypeVolume, speaker));
        // An odd volume that none of the rows would produce, so any change is noticed.
        setVolumes("sink", sink, {QStringLiteral("12345")});

        struct Row
        {
            const char *name;
            MixerControl control;
            qint32 value;
        };
        // 65536 is the server's normal volume but one above the mixer's full scale, so it has to
        // be refused and not cut to 65535.
        const Row rows[] = {
            {"never looked up", MixerControl{}, 30000},
            {"below zero", speaker, -1},
            {"above full scale", speaker, 65536},
        };
        for (const Row &row : rows)
        {
            SCOPED_TRACE(row.name);
            // Starts as the success code, so the call itself has to store an error for the check
            // below to hold.
            qint32 result = 0;
            EXPECT_FALSE(SetVolumeControl(hMixer.get(), row.control, row.value, &result));
            EXPECT_NE(result, 0);
            EXPECT_EQ(sinkVolumes(sink), allChannels(12345));
        }
    }

    // The speaker decides whether opening succeeds. A missing microphone leaves its record empty,
    // and slider changes for it return false.
    TEST_F(SoundServerTest, MissingMicrophoneChangesNothingAndReportsNothing)
    {
        SoundMixer mixer(settings);
        ASSERT_TRUE(mixer.openMixerDevice({sink, QStringLiteral("kalimbara_no_such_source")}));
        EXPECT_EQ(mixer.MicVolume.dwControlType, 0u); // still all zero
        EXPECT_EQ(mixer.MicVolume.szName, QString());
        // Both sources are watched, as a lookup that quietly fell back to the default or to
        // another source would change one of them.
        const QList<quint32> defaultSourceBefore = sourceVolumes(defaultSource);
        const QList<quint32> ownSourceBefore = sourceVolumes(source);

        // As without any handle, the level is stored although no device could take it.
        EXPECT_FALSE(mixer.sliderChanged(SoundMixer::microphoneSlider, 80));
        EXPECT_EQ(settings.MicLevel, 80);
        EXPECT_EQ(sourceVolumes(defaultSource), defaultSourceBefore);
        EXPECT_EQ(sourceVolumes(source), ownSourceBefore);

        // The speaker goes on working.
        EXPECT_TRUE(mixer.sliderChanged(SoundMixer::speakerSlider, 30));
        EXPECT_EQ(sinkVolumes(sink), allChannels(pulseVolumeOfLevel(30)));

        // A record filled earlier keeps its contents after a failed lookup.
        MixerControl earlier;
        HMIXER withMicrophone;
        ASSERT_EQ(openMixer(withMicrophone, {sink, source}), 0);
        ASSERT_TRUE(GetVolumeControl(withMicrophone.get(), componentTypeMicrophone, controlTypeVolume, earlier));
        // A copy to run the failing lookups on, with the original left for comparison.
        MixerControl looked = earlier;
        // Fails because this handle has no microphone.
        EXPECT_FALSE(GetVolumeControl(mixer.hMixer.get(), componentTypeMicrophone, controlTypeVolume, looked));
        // Fails through the control type alone, since the same handle and component were found
        // with controlTypeVolume just before.
        EXPECT_FALSE(GetVolumeControl(withMicrophone.get(), componentTypeMicrophone, 0x50030002, looked));
        EXPECT_EQ(looked.dwControlID, earlier.dwControlID);
        EXPECT_EQ(looked.szName, source);
    }

    TEST_F(SoundServerTest, DeviceListsAreTheServersOwnInItsOrderWithoutTheMonitors)
    {
        // Other tests' devices may come and go meanwhile: the lists are taken
        // between two readings of pactl's that agree.
        SoundDevices devices;
        QStringList sinks, sources;
        // If the readings still differ after the fifth attempt, the comparisons below run on the
        // last ones and report the difference.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            sinks = namesOf(pactlDevices("sinks"));
            sources = namesOf(pactlDevices("sources"));
            // Has to stand between the two readings: when both agree, a list taken in between can
            // be compared with them.
            devices = listSoundDevices();
            if (sinks == namesOf(pactlDevices("sinks")) && sources == namesOf(pactlDevices("sources")))
                break;
        }
        EXPECT_EQ(namesOf(devices.outputs), sinks);
        EXPECT_EQ(namesOf(devices.inputs), sources);
        // "Null Output" and "Null Input" are the descriptions PulseAudio gives its null devices.
        // Finding this test's own pair proves that the matching lists are not just both empty.
        EXPECT_TRUE(sinks.contains(sink + QStringLiteral(" = Null Output"))) << sinks.join(u',').toStdString();
        EXPECT_TRUE(sources.contains(source + QStringLiteral(" = Null Input"))) << sources.join(u',').toStdString();
        // A second check on the names themselves, independent of how pactlDevices() recognises a
        // monitor.
        for (const SoundDevice &input : std::as_const(devices.inputs))
            EXPECT_FALSE(input.name.endsWith(".monitor")) << input.name.toStdString();
    }

    // The new mixer may replace the old one only after it has opened completely, so a failed
    // choice leaves a working speaker behind.
    TEST_F(SoundServerTest, ChosenSpeakerThatIsNotThereKeepsThePreviousMixer)
    {
        SoundMixer mixer(settings);
        ASSERT_TRUE(mixer.openMixerDevice({sink, source}));
        // Not an owner, kept just to compare addresses: the same pointer afterwards means the
        // handle was not closed and reopened.
        const MixerHandle *previous = mixer.hMixer.get();

        EXPECT_FALSE(mixer.openMixerDevice({QStringLiteral("kalimbara_no_such_sink"), source}));
        // The error code describes the failed attempt, although the mixer still in use is the
        // earlier one.
        EXPECT_NE(mixer.lastMixerResult, 0);
        EXPECT_EQ(mixerErrorText(mixer.lastMixerResult), u"No such entity");
        EXPECT_EQ(mixer.hMixer.get(), previous);
        EXPECT_EQ(mixer.SpeakerVolume.szName, sink);

        // The kept handle has to work as well, not merely exist.
        EXPECT_TRUE(mixer.sliderChanged(SoundMixer::speakerSlider, 70));
        EXPECT_EQ(sinkVolumes(sink), allChannels(pulseVolumeOfLevel(70)));
    }

    // A unix socket that takes connections into its backlog and never answers:
    // a sound server that is stuck.
    class SilentSocket final
    {
    public:
        // Reports failure through listening() and not by an exception, so the test has to ask
        // before it relies on the socket.
        explicit SilentSocket(QString path)
            : m_path(std::move(path))
        {
            const QByteArray name = QFile::encodeName(m_path);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // A unix socket path has a small fixed limit. The >= leaves room for the closing zero,
            // which the zeroed address already holds.
            if (size_t(name.size()) >= sizeof address.sun_path)
                return;
            memcpy(address.sun_path, name.constData(), size_t(name.size()));
            m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Each step runs only if the one before succeeded. No accept() is needed: the kernel
            // completes connections into the backlog by itself, so a client connects and then
            // waits for an answer.
            m_listening = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                          && ::listen(m_fd, 8) == 0;
        }
        ~SilentSocket()
        {
            // The descriptor stays -1 when the path was too long or socket() failed, and then
            // there is nothing to close. The socket file is left to the temporary directory.
            if (m_fd >= 0)
                ::close(m_fd);
        }
        Q_DISABLE_COPY_MOVE(SilentSocket)

        bool listening() const { return m_listening; }
        const QString &path() const { return m_path; }

    private:
        QString m_path;
        int m_fd = -1;
        bool m_listening = false;
    };

    // No server where the client looks: error 4020, fast, and nothing opened.
    TEST(MixerWithoutServer, StartFailsFastWith4020AndTheErrorText)
    {
        // Declared before the socket and so destroyed after it: the descriptor is closed first,
        // then the directory goes with the socket file in it.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Accepts connections but never answers them.
        const SilentSocket silent(dir.filePath(QStringLiteral("silent")));
        ASSERT_TRUE(silent.listening());

        struct Row
        {
            QString socket;
            QString errorText;
        };
        // The first path does not exist, which ends at once as a refused connection. The second
        // connects and can end only by running out of time.
        const Row rows[] = {
            {dir.filePath(QStringLiteral("absent/native")), QStringLiteral("Connection refused")},
            {silent.path(), QStringLiteral("Timeout")},
        };
        // Short enough for a quick test; the limit also has to hold for listSoundDevices() further
        // down.
        const int waitMs = 500;
        for (const Row &row : rows)
        {
            SCOPED_TRACE(row.socket.toStdString());
            // Has to be set before the mixer is started, as the client library takes the server's
            // address from PULSE_SERVER. It lasts for one row and is then put back.
            const EnvironmentOverride server("PULSE_SERVER", "unix:" + row.socket.toUtf8());
            Settings settings;
            settings.SpkLevel = 30;
            SoundMixer mixer(settings, waitMs);

            QElapsedTimer clock;
            clock.start();
            const SoundMixer::Startup startup = mixer.startMixer();
            // 1500 ms in all: the wait itself plus a second of slack for a busy machine.
            EXPECT_LT(clock.elapsed(), waitMs + 1000);

            EXPECT_FALSE(startup.ok);
            EXPECT_EQ(startup.logLine, QStringLiteral("Unable to find speakers or microphone (4020), ") + row.errorText);
            EXPECT_NE(mixer.lastMixerResult, 0);
            EXPECT_EQ(mixerErrorText(mixer.lastMixerResult), row.errorText);
            // A failed start leaves no half-open handle behind, which is why the slider call below
            // returns false.
            EXPECT_EQ(mixer.hMixer.get(), nullptr);
            EXPECT_FALSE(mixer.sliderChanged(SoundMixer::speakerSlider, 40));

            // The wizard's lists are empty then, as fast.
            clock.restart();
            // Runs while the override is still in force, so it meets the same missing or silent
            // server and must keep to the same limit.
            const SoundDevices devices = listSoundDevices(waitMs);
            EXPECT_LT(clock.elapsed(), waitMs + 1000);
            EXPECT_TRUE(devices.outputs.isEmpty() && devices.inputs.isEmpty());
        }
    }
}
