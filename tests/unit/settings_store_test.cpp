/*
 * Exercises SettingsStore on real files in temporary folders, both through its own calls and by
 * writing or reading the file behind its back. Values are written with a group, a name and a text,
 * but read and deleted by name alone. The tests cover exact round trips, private permissions,
 * files that are too large or written by hand, and values over the size limit. Several tests
 * depend on the store going to the file again at each read.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/foundation/settings_store.h"
#include "test_support.h"

namespace
{
    // Members are set up in the order they are declared, and each needs the one before: the path
    // is built from the folder, the store from the path. The KALIMBARA folder doesn't exist at
    // first; a test that places its own file there must create it, while a write by the store
    // makes it.
    class SettingsStoreTest : public testing::Test
    {
    protected:
        QTemporaryDir dir;
        QString path = dir.path() + QStringLiteral("/KALIMBARA/settings.ini");
        SettingsStore store{path};
    };

    struct RoundTripCase
    {
        // Becomes part of the test's name, so it must be unique and hold only letters, digits and
        // underscores.
        const char *label;
        QString value;
    };

    class SettingsRoundTrip : public testing::TestWithParam<RoundTripCase>
    {
    };
}

TEST_P(SettingsRoundTrip, ValueComesBackExactlyAsWritten)
{
    QTemporaryDir dir;
    SettingsStore store(dir.path() + QStringLiteral("/settings.ini"));
    // A neighbour written first and read last: a line break or quote in VALUE that leaked into the
    // file unescaped could damage it.
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("OTHER"), QStringLiteral("x"));
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("VALUE"), GetParam().value);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("VALUE")), GetParam().value);
    // A second store object on the same file reads the same: nothing is cached.
    EXPECT_EQ(SettingsStore(store.filePath()).ReadSetting(QStringLiteral("VALUE")), GetParam().value);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("OTHER")), u"x");
}

// Each text holds something an INI reader might treat as syntax. The backslash case contains the
// plain characters \n and \x41, which must not come back as a line break and an A, and its last
// backslash must not swallow the closing quote. The outer blanks must survive although blanks
// around unquoted values are dropped.
INSTANTIATE_TEST_SUITE_P(
    SpecialCharacters, SettingsRoundTrip,
    testing::Values(RoundTripCase{"commas", QStringLiteral("https://a/x?,https://b/x?,,c")},
                    RoundTripCase{"quotes", QStringLiteral("\"quoted\" and \"")},
                    RoundTripCase{"equals_and_comment_marks", QStringLiteral("a=b;c#d[e]")},
                    RoundTripCase{"backslashes", QStringLiteral("C:\\path\\n\\x41\\")},
                    RoundTripCase{"outer_blanks", QStringLiteral("  padded\t ")},
                    RoundTripCase{"line_breaks", QStringLiteral("one\ntwo\r\nthree")},
                    RoundTripCase{"control_and_unicode", QStringLiteral("\x01\x7f") + QString::fromUtf8("Zürich €")},
                    RoundTripCase{"scrambled_text", QStringLiteral("`_LTU3c'~tk:/ ,")},
                    RoundTripCase{"empty", QString()}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return info.param.label; });

TEST_F(SettingsStoreTest, AbsentValueAndAbsentFileReadEmpty)
{
    // Nothing has been written yet, so the file is absent here; below, the file exists but lacks
    // the name. Both read as empty text, not as an error.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("DEBUG")), QString());
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("DEBUG"), QStringLiteral("0"));
    EXPECT_EQ(store.ReadSetting(QStringLiteral("MODE")), QString());
}

TEST_F(SettingsStoreTest, FileIsPrivateAndReplacedWhole)
{
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("PASSWORD"), QStringLiteral("x"));
    const auto othersMayTouch = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The mask holds all group and other bits, so a single one left set fails the check.
    EXPECT_FALSE(QFile::permissions(path) & othersMayTouch);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_FALSE(QFile::permissions(folder.absoluteFilePath()) & othersMayTouch);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder.absoluteFilePath()).entryList(QDir::Files), QStringList{QStringLiteral("settings.ini")});
}

// A file an earlier version or an editor left readable by others, directly or
// as a link's target, and its open folder: private after the next write.
TEST_F(SettingsStoreTest, AnOpenFileOrALinksTargetAndItsFolderAreMadePrivateByTheNextWrite)
{
    // Owner may read and write, the others may read. The folder gets the execute bits on top,
    // without which it could not be entered.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto othersMayTouch = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const bool linked : {false, true})
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("KALIMBARA"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, open | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        const QString file = folder + QStringLiteral("/settings.ini");
        // The file that really holds the text: the target when linked, otherwise the very path the
        // store opens.
        const QString written = linked ? root.filePath(QStringLiteral("shared.ini")) : file;
        QFile made(written);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("[General]\nREMEMBER=\"1\"\n");
        made.close();
        // Set explicitly after creation, since the mode of a new file depends on the process's
        // umask.
        ASSERT_TRUE(QFile::setPermissions(written, open));
        if (linked)
        {
            ASSERT_TRUE(QFile::link(written, file));
        }

        SettingsStore opened(file);
        opened.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("PASSWORD"), QStringLiteral("scrambled"));
        // Replacing the path by a renamed temporary file would turn the link into a plain file;
        // the link must stay and its target change.
        EXPECT_EQ(QFileInfo(file).isSymLink(), linked) << "written through the link";
        EXPECT_FALSE(QFile::permissions(written) & othersMayTouch) << linked;
        // This is the folder of the path the store was given. With a link, the target lies outside
        // it, directly in root.
        EXPECT_FALSE(QFile::permissions(folder) & othersMayTouch) << linked;
        EXPECT_EQ(opened.ReadSetting(QStringLiteral("REMEMBER")), u"1") << linked;
        EXPECT_EQ(opened.whyNotPrivate(), QString()) << linked;
    }
}

// A 2 MiB file is no settings file of ours: kept whole under another name, the
// store starts empty, and the next write makes a small file of its own.
TEST_F(SettingsStoreTest, AFilePastTheBoundIsKeptAsideWholeAndTheStoreStartsAfresh)
{
    // QFile creates a file but not the folders above it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // MODE stands at the very start, so a store that read only the first part of the file would
    // find "kept" and fail the check for empty text below.
    QByteArray big = "[General]\nMODE=\"kept\"\n";
    // Numbered names keep the lines distinct. The loop stops at the first size over twice the
    // limit, far enough from the bound that its exact edge plays no part.
    for (int i = 0; big.size() <= 2 * SettingsStore::fileLimit; ++i)
        big += "KEY" + QByteArray::number(i) + "=\"" + QByteArray(12, 'v') + "\"\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();

    // The store was made before the file, so it can't have noticed the size earlier. This read
    // meets the large file and moves it away, and only then is there a name for takeSetAside() to
    // hand out.
    EXPECT_EQ(store.ReadSetting(QStringLiteral("MODE")), QString());
    const QString aside = store.takeSetAside();
    EXPECT_EQ(aside, path + QStringLiteral(".damaged"));
    EXPECT_EQ(store.takeSetAside(), QString()) << "told once";
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), big);
    EXPECT_FALSE(QFile::exists(path));

    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("MODE"), QStringLiteral("fresh"));
    // Under 100 bytes there is no room for the old lines: the write started from nothing instead
    // of carrying them over.
    EXPECT_LT(QFileInfo(path).size(), 100);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("MODE")), u"fresh");
}

TEST_F(SettingsStoreTest, ReadsAfreshWhatAnotherProgramWrote)
{
    store.WriteSetting(QStringLiteral("SOUND_SETTINGS"), QStringLiteral("AUDIO_WIZARD"), QStringLiteral("NO"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appended without quotes and with a comma: the value must come back whole, not split into a
    // list, and the line before it must stay readable.
    file.write("MODE=test, with comma\n");
    file.close();
    EXPECT_EQ(store.ReadSetting(QStringLiteral("MODE")), u"test, with comma");
    EXPECT_EQ(store.ReadSetting(QStringLiteral("AUDIO_WIZARD")), u"NO");
}

TEST_F(SettingsStoreTest, DeleteRemovesOnlyThatValue)
{
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("USER_ID"), QStringLiteral("u"));
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("REMEMBER"), QStringLiteral("1"));
    store.DeleteSetting(QStringLiteral("USER_ID"));
    // Deleting a name that isn't there must leave the rest as it is.
    store.DeleteSetting(QStringLiteral("NEVER_THERE"));
    EXPECT_EQ(store.ReadSetting(QStringLiteral("USER_ID")), QString());
    EXPECT_EQ(store.ReadSetting(QStringLiteral("REMEMBER")), u"1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Looks at the raw file because an entry with an empty value would also read as empty text.
    EXPECT_FALSE(file.readAll().contains("USER_ID"));
}

TEST_F(SettingsStoreTest, ValueOverTheBufferIsRefused)
{
    const QString fits(SettingsStore::valueLimit, u'a');
    // Counted in bytes: 512 two-byte characters fill the buffer, one more does not fit.
    const QString wideFits(SettingsStore::valueLimit / 2, QChar(0xe9));
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("FITS"), fits);
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("WIDE"), wideFits);
    // 1024 + 1 bytes, one too many. The WIDE_LONG value has only 513 characters but 2 * 512 + 1 =
    // 1025 bytes, so a limit counted in characters would wrongly let it through.
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("LONG"), fits + u'a');
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("WIDE_LONG"), wideFits + u'a');
    EXPECT_TRUE(store.read(QStringLiteral("FITS")).ok);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("FITS")), fits);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("WIDE")), wideFits);
    // ReadSetting gives plain empty text for a refused value; a caller that must know of the
    // refusal has to call read() and look at ok.
    EXPECT_FALSE(store.read(QStringLiteral("LONG")).ok);
    EXPECT_FALSE(store.read(QStringLiteral("WIDE_LONG")).ok);
    EXPECT_EQ(store.ReadSetting(QStringLiteral("LONG")), QString());
}

TEST_F(SettingsStoreTest, ReadsHandWrittenFilesAsInstalled)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Takes in what people type: a comment line, CR LF endings, blanks around names and values,
    // quoted and bare texts. The # inside the quotes starts no comment, and KEY stands in two
    // sections, of which [General] must win.
    file.write("; written by hand\r\n[General]\r\n  KEY = \"#BRIMOL463092KESTVAN$&!\"  \r\n"
               "LIST=\"https://a/auth,https://b/auth\"\r\nPLAIN = some text \r\n[Other]\r\nKEY=elsewhere\r\n");
    file.close();
    EXPECT_EQ(store.ReadSetting(QStringLiteral("KEY")), u"#BRIMOL463092KESTVAN$&!");
    EXPECT_EQ(store.ReadSetting(QStringLiteral("LIST")), u"https://a/auth,https://b/auth");
    EXPECT_EQ(store.ReadSetting(QStringLiteral("PLAIN")), u"some text");

    // A write keeps the other section's value.
    store.WriteSetting(QStringLiteral("REGISTER_SETTINGS"), QStringLiteral("KEY"), QStringLiteral("new"));
    // The same QFile object is opened anew, so it sees the file as the write left it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("elsewhere"));
    EXPECT_EQ(store.ReadSetting(QStringLiteral("KEY")), u"new");
}
