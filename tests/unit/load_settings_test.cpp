/*
 * Checks how the stored settings are loaded, saved and written back at unload. A test puts raw
 * text into the store, loads it, and then looks at the result, the settings, the configuration and
 * sometimes the bytes of the file. The loader reads its values in a fixed order and stops at the
 * first one it can't accept, so several tests tell from a value's state whether it was reached.
 * Resetting the fixture plays the next start: a new state over what the previous one saved.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/foundation/scrambler.h"
#include "core/settings/setting_names.h"
#include "test_support.h"

namespace
{
    // Tests write with this group but read back by name alone, so the store's default group has to
    // be the same one.
    const QString group = QStringLiteral("REGISTER_SETTINGS");

    const QStringList builtInProvisionUrls = {
        QStringLiteral("https://api1.kalimbara.example/vantor/provision?"),
        QStringLiteral("https://api2.kalimbara.example/vantor/provision?"),
        QStringLiteral("https://api3.kalimbara.example/vantor/provision?"),
    };
    const QStringList builtInAuthUrls = {
        QStringLiteral("https://api1.kalimbara.example/auth"),
        QStringLiteral("https://api2.kalimbara.example/auth"),
        QStringLiteral("https://api3.kalimbara.example/auth"),
    };

    // Without a session bus the remembered password falls back to the settings file.
    class LoadSettingsTest : public testing::Test
    {
    protected:
        void SetUp() override { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

        // Stores the text as it is, without scrambling or checking, so a test can plant values
        // that the program would not write itself.
        void write(const char *name, const QString &value)
        {
            fixture.state().store.WriteSetting(group, QString::fromLatin1(name), value);
        }

        // Loads into the settings the state already holds. What a failed load did not reach keeps
        // its earlier value, and the tests of partial loads depend on that.
        LoadSettingsResult load()
        {
            ProgramState &state = fixture.state();
            return LoadSettings(state.settingsContext(), state.settings, state.config);
        }

        StateFixture fixture;
    };
}

TEST_F(LoadSettingsTest, NoSettingsAtAllGiveTheDefaults)
{
    ASSERT_TRUE(load().ok);
    const Settings &settings = fixture.state().settings;
    EXPECT_EQ(settings.Debug, u"0");
    // After the load the default can also be read from the store, although nothing was written
    // here by the test.
    EXPECT_EQ(fixture.state().store.ReadSetting(QStringLiteral("DEBUG")), u"0");
    EXPECT_EQ(settings.ConnectTimeout, 2000);
    EXPECT_EQ(settings.ReceiveTimeout, 4000);
    EXPECT_EQ(settings.SpkLevel, 50);
    EXPECT_EQ(settings.MicLevel, 50);
    EXPECT_EQ(settings.RtpPortStart, 22004);
    EXPECT_EQ(settings.ClientPort, 4002);
    EXPECT_NE(settings.AudioWizard, u"NO"); // the wizard is due
    EXPECT_EQ(settings.UserId, QString());
    EXPECT_EQ(settings.Password, QString());
    EXPECT_EQ(fixture.state().config.ProvisionUrls, builtInProvisionUrls);
    EXPECT_EQ(fixture.state().config.AuthUrls, builtInAuthUrls);
}

TEST_F(LoadSettingsTest, LettersInSpeakerLevelFailAfterTheTimeZone)
{
    write("DEBUG", QStringLiteral("1"));
    write("MODE", QStringLiteral("beta"));
    write("CONNECT_TIMEOUT", QStringLiteral("1500"));
    write("RECEIVE_TIMEOUT", QStringLiteral("3000"));
    write("TIME_ZONE", QStringLiteral("(GMT+01:00) Paris"));
    write("SPK_LEVEL", QStringLiteral("loud"));
    write("MIC_LEVEL", QStringLiteral("70"));
    write("AUDIO_WIZARD", QStringLiteral("NO"));
    Settings &settings = fixture.state().settings;
    // Markers that differ from the valid stored values, 70 and NO. If they survive, the loader
    // stopped at SPK_LEVEL; if it had gone on, they would be overwritten.
    settings.MicLevel = 11;
    settings.AudioWizard = QStringLiteral("before");

    const LoadSettingsResult result = load();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedValue, u"SPK_LEVEL");
    EXPECT_EQ(settings.Debug, u"1");
    EXPECT_EQ(settings.Mode, u"beta");
    EXPECT_EQ(settings.ConnectTimeout, 1500);
    EXPECT_EQ(settings.ReceiveTimeout, 3000);
    EXPECT_EQ(settings.TimeZone, u"(GMT+01:00) Paris");
    // Nothing after the failure was read.
    EXPECT_EQ(settings.MicLevel, 11);
    EXPECT_EQ(settings.AudioWizard, u"before");
    // A complete load gives 4002 even with nothing stored, so 0 shows that the client port comes
    // after the speaker level in the reading order.
    EXPECT_EQ(settings.ClientPort, 0);
}

namespace
{
    // The name serves three times: as the setting written, as the expected failed value and as the
    // test's name. GoogleTest therefore needs it to be unique and made of letters, digits and
    // underscores.
    struct FailureCase
    {
        const char *name;
        QString value;
    };

    class LoadSettingsFailure : public LoadSettingsTest, public testing::WithParamInterface<FailureCase>
    {
    };
}

TEST_P(LoadSettingsFailure, NamesTheValueItWasReading)
{
    write(GetParam().name, GetParam().value);
    const LoadSettingsResult result = load();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedValue, QString::fromLatin1(GetParam().name));
}

// "fast" is no number, 99999999999 does not fit in 32 bits, and 40000 is above 32767, the largest
// signed 16-bit value. The other cases are overlong texts; 1025 characters is one more than 1024.
INSTANTIATE_TEST_SUITE_P(
    Values, LoadSettingsFailure,
    testing::Values(FailureCase{"CONNECT_TIMEOUT", QStringLiteral("fast")},
                    FailureCase{"RECEIVE_TIMEOUT", QStringLiteral("99999999999")},
                    FailureCase{"MIC_LEVEL", QStringLiteral("40000")},
                    FailureCase{"MODE", QString(1025, u'm')},
                    FailureCase{"AUDIO_RECORDING_ID", QString(2000, u'1')},
                    FailureCase{"AUTHURLS", QString(1100, u'x')},
                    FailureCase{"REMEMBER", QString(1025, u'1')}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Unlike letters, a number outside the accepted range does not fail the load: each time-out falls
// back to its own default, 2000 or 4000. 2000000000 still fits in 32 bits, so it is the range that
// turns it away, while 300000 is accepted.
TEST_F(LoadSettingsTest, TimeOutsThatWouldTakeTheBoundAwayCountAsUnset)
{
    const struct
    {
        const char *stored;
        qint32 connect;
        qint32 receive;
    } cases[] = {
        {"1500", 1500, 1500},
        {"-10000", 2000, 4000},
        {"0", 2000, 4000},
        {"2000000000", 2000, 4000},
        {"300000", 300000, 300000},
    };
    // All rows share one state. After the first row both time-outs hold 1500, so the 2000 and 4000
    // of the second prove that the load sets the defaults anew and doesn't leave old values
    // standing.
    for (const auto &c : cases)
    {
        write("CONNECT_TIMEOUT", QString::fromLatin1(c.stored));
        write("RECEIVE_TIMEOUT", QString::fromLatin1(c.stored));
        ASSERT_TRUE(load().ok) << c.stored;
        EXPECT_EQ(fixture.state().settings.ConnectTimeout, c.connect) << c.stored;
        EXPECT_EQ(fixture.state().settings.ReceiveTimeout, c.receive) << c.stored;
    }
}

TEST_F(LoadSettingsTest, TheUnloadWritesBackOnlyWhatThisRunLoaded)
{
    write("CONNECT_TIMEOUT", QStringLiteral("fast"));
    write("TIME_ZONE", QStringLiteral("(GMT+01:00) Paris"));
    write("SPK_LEVEL", QStringLiteral("30"));
    write("MIC_LEVEL", QStringLiteral("70"));
    // The load stops at CONNECT_TIMEOUT, before the time zone and both levels, so the settings
    // never received the stored values. Saving them now would replace the user's values with ones
    // nobody chose.
    ASSERT_FALSE(load().ok);
    ProgramState &state = fixture.state();
    saveLevelsAndTimeZone(state.store, state.settings);
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("TIME_ZONE")), u"(GMT+01:00) Paris");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("SPK_LEVEL")), u"30");
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("MIC_LEVEL")), u"70");

    // Once loaded, what the run changed is written.
    write("CONNECT_TIMEOUT", QStringLiteral("1500"));
    ASSERT_TRUE(load().ok);
    state.settings.SpkLevel = 12;
    saveLevelsAndTimeZone(state.store, state.settings);
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("SPK_LEVEL")), u"12");
}

TEST_F(LoadSettingsTest, AUrlListTooLongForASettingIsNotStored)
{
    ProgramState &state = fixture.state();
    const QStringList shortList = {QStringLiteral("https://a.example/auth")};
    ASSERT_TRUE(storeUrlList(state.settingsContext(), SettingName::authUrls, shortList));
    QStringList longList;
    for (int i = 0; i < 40; ++i)
        longList << QStringLiteral("https://server%1.kalimbara.example/auth").arg(i);
    // The 40 addresses have 1550 characters, and 39 commas make it 1589 before scrambling. The
    // load already fails on an AUTHURLS of 1100 characters, so storing this list would block the
    // next start.
    EXPECT_FALSE(storeUrlList(state.settingsContext(), SettingName::authUrls, longList));
    // The next start still loads, with the list stored before.
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(state.config.AuthUrls, shortList);
}

TEST_F(LoadSettingsTest, TwoCommasInARowGiveAnEmptyEntry)
{
    write("AUTHURLS", ScrambleText(QStringLiteral("https://b/auth,,https://c/auth"), shippedScramblePhrase));
    write("PROVISIONURLS", ScrambleText(QStringLiteral("https://b/vantor/provision?"), shippedScramblePhrase));
    ASSERT_TRUE(load().ok);
    // The split keeps empty parts: two commas in a row give three entries with an empty one in the
    // middle. Code that walks the list has to expect that.
    EXPECT_EQ(fixture.state().config.AuthUrls,
              (QStringList{QStringLiteral("https://b/auth"), QString(), QStringLiteral("https://c/auth")}));
    EXPECT_EQ(fixture.state().config.ProvisionUrls, QStringList{QStringLiteral("https://b/vantor/provision?")});
}

// The leading space survives in both places: the load neither trims the text nor writes a tidied
// value back. A comparison with "1" would not match it.
TEST_F(LoadSettingsTest, DebugIsKeptAsStored)
{
    write("DEBUG", QStringLiteral(" 1"));
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(fixture.state().settings.Debug, u" 1");
    EXPECT_EQ(fixture.state().store.ReadSetting(QStringLiteral("DEBUG")), u" 1");
}

TEST_F(LoadSettingsTest, RememberedCredentialsAreScrambledAndReadBack)
{
    ProgramState &state = fixture.state();
    state.settings.UserId = QStringLiteral("15551234567");
    // The & and = are there to show that such characters come back unchanged after scrambling and
    // the trip through the settings file.
    state.settings.Password = QStringLiteral("s3cr&t=pw");
    SaveCredentials(state.settingsContext(), true, state.settings);
    // The test never sets this field; SaveCredentials updates the settings in memory along with
    // the store.
    EXPECT_EQ(state.settings.Remember, u"1");

    const QByteArray file = fixture.settingsFileText();
    EXPECT_FALSE(file.contains("15551234567"));
    EXPECT_FALSE(file.contains("s3cr&t=pw"));
    // Holds only because scrambling is repeatable: the same text and phrase give the same result
    // each time.
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("USER_ID")),
              ScrambleText(QStringLiteral("15551234567"), shippedScramblePhrase));
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("REMEMBER")), u"1");

    ProgramState &next = fixture.reset();
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(next.settings.UserId, u"15551234567");
    EXPECT_EQ(next.settings.Password, u"s3cr&t=pw");
    EXPECT_EQ(next.settings.Remember, u"1");
}

// The settings file a link to another user's file (root may write it): the
// password, only scrambled there, is not remembered, and the refusal says why.
TEST_F(LoadSettingsTest, APasswordIsNeverWrittenIntoAFileAnotherUserOwns)
{
    // Only root can give a file away with chown, and only root could then write to it regardless
    // of its owner, which is the case under test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    ProgramState &state = fixture.state();
    const QString file = state.store.filePath();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("theirs.ini"));
    QFile made(target);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    // QFile::link does not replace an existing file, and the settings directory may not exist yet,
    // so both are dealt with before linking.
    QFile::remove(file);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(QFile::link(target, file));

    state.settings.UserId = QStringLiteral("15551234567");
    state.settings.Password = QStringLiteral("s3cr&t=pw");
    const QString refused = SaveCredentials(state.settingsContext(), true, state.settings);
    EXPECT_TRUE(refused.startsWith(QStringLiteral("The password is not remembered: "))) << refused.toStdString();
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("PASSWORD")), QString());
    QFile theirs(target);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    // Searches for the setting's name, since a scrambled password would not be recognised by its
    // value.
    EXPECT_FALSE(theirs.readAll().contains("PASSWORD"));
}

TEST_F(LoadSettingsTest, UncheckingTheBoxForgetsAllThreeValues)
{
    ProgramState &state = fixture.state();
    state.settings.UserId = QStringLiteral("user");
    state.settings.Password = QStringLiteral("pw");
    SaveCredentials(state.settingsContext(), true, state.settings);
    // The settings still hold the user and password here, so it is the false alone that must
    // remove them from the store.
    SaveCredentials(state.settingsContext(), false, state.settings);
    EXPECT_EQ(state.settings.Remember, QString());
    // Looks in the raw file because a blanked entry would read back as empty too; the entries
    // themselves must be gone.
    for (const char *name : {"USER_ID", "PASSWORD", "REMEMBER"})
        EXPECT_FALSE(fixture.settingsFileText().contains(name)) << name;

    ProgramState &next = fixture.reset();
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(next.settings.UserId, QString());
    EXPECT_EQ(next.settings.Password, QString());
}

TEST_F(LoadSettingsTest, UserSettingsOverrideTheServiceFile)
{
    write("AUTH_URLS", QStringLiteral("http://127.0.0.1:8080/auth"));
    write("SCRAMBLE_PHRASE", QStringLiteral("OTHERPHRASE"));
    // Scrambled with the overriding phrase, so it is readable only if the load takes the phrase
    // from the user's settings before it unscrambles the user id.
    write("USER_ID", ScrambleText(QStringLiteral("someone"), QStringLiteral("OTHERPHRASE")));
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(fixture.state().config.AuthUrls, QStringList{QStringLiteral("http://127.0.0.1:8080/auth")});
    EXPECT_EQ(fixture.state().settings.UserId, u"someone");
}

TEST(LoadSettingsWithoutServiceFile, FailsAtThePassPhrase)
{
    // Built with its own path instead of the shared fixture class, since the service file is
    // chosen when the state is made.
    StateFixture fixture(QStringLiteral("/nonexistent/kalimbara-service.ini"));
    ProgramState &state = fixture.state();
    EXPECT_FALSE(state.service.fileLoaded());
    const LoadSettingsResult result = LoadSettings(state.settingsContext(), state.settings, state.config);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedValue, u"SCRAMBLE_PHRASE");
    EXPECT_EQ(state.settings.ClientPort, 4002); // read until then
}
