// Run by with_keyring.sh inside a private session with a real Secret Service.
#include <gtest/gtest.h>

#include "test_support.h"

namespace
{
    const QString group = QStringLiteral("REGISTER_SETTINGS");
}

TEST(SecretStore, RemembersThePasswordOutsideTheSettingsFile)
{
    // Without a session bus there is no keyring to talk to, so the test stops here instead of
    // failing later in a less clear way.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    StateFixture fixture;
    ProgramState &state = fixture.state();
    state.settings.UserId = QStringLiteral("15551234567");
    state.settings.Password = QStringLiteral("kept-in-keyring");
    SaveCredentials(state.settingsContext(), true, state.settings);

    // The password's name must be missing from the file too, while the REMEMBER mark is stored
    // there.
    EXPECT_TRUE(state.store.ReadSetting(QStringLiteral("PASSWORD")).isEmpty());
    EXPECT_FALSE(fixture.settingsFileText().contains("PASSWORD"));
    EXPECT_EQ(state.store.ReadSetting(QStringLiteral("REMEMBER")), u"1");
    EXPECT_EQ(state.secrets->readSecret(passwordSecretKey(state.store)), QStringLiteral("kept-in-keyring"));

    // reset() hands out another ProgramState, and the test goes on with that one alone, so the
    // password can't come from the old object's memory.
    ProgramState &next = fixture.reset();
    ASSERT_TRUE(LoadSettings(next.settingsContext(), next.settings, next.config).ok);
    EXPECT_EQ(next.settings.UserId, u"15551234567");
    EXPECT_EQ(next.settings.Password, u"kept-in-keyring");

    SaveCredentials(next.settingsContext(), false, next.settings);
    // nullopt means that no entry exists, which an empty stored password would not show.
    EXPECT_EQ(next.secrets->readSecret(passwordSecretKey(next.store)), std::nullopt);
    ProgramState &last = fixture.reset();
    ASSERT_TRUE(LoadSettings(last.settingsContext(), last.settings, last.config).ok);
    EXPECT_EQ(last.settings.Password, QString());
}

TEST(SecretStore, AnOldScrambledPasswordIsRemovedWhenTheKeyringTakesOver)
{
    StateFixture fixture;
    ProgramState &state = fixture.state();
    state.store.WriteSetting(group, QStringLiteral("PASSWORD"), QStringLiteral("old scrambled text"));
    state.settings.UserId = QStringLiteral("u");
    state.settings.Password = QStringLiteral("new");
    SaveCredentials(state.settingsContext(), true, state.settings);
    EXPECT_FALSE(fixture.settingsFileText().contains("PASSWORD"));
    // Saving with false takes the secret out of the keyring again, so the entry doesn't outlive
    // the test.
    SaveCredentials(state.settingsContext(), false, state.settings);
}

TEST(SecretStore, SeparateSettingsFoldersKeepSeparatePasswords)
{
    StateFixture first;
    StateFixture second;
    // With equal keys, saving in one folder would overwrite the password of the other.
    EXPECT_NE(passwordSecretKey(first.state().store), passwordSecretKey(second.state().store));
}
