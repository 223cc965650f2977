// The upgrade's own rules: the progress line, the operator's key, the private file.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/upgrade/installer_file.h"
#include "core/upgrade/installer_signature.h"
#include "core/upgrade/upgrade_progress.h"
#include "qt_printers.h"

TEST(UpgradeProgress, KilobytesBelowOneMebibyteThenMegabytes)
{
    // A locale that groups digits ("1,024.00"), with '.' for the decimal mark.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The unit is chosen by the byte count before rounding. 1048575 bytes are one short of a
    // mebibyte, so the text stays in KB although the value rounds to 1024; one byte more switches
    // to 1.00 MB. The total is shown in MB in either case.
    const struct
    {
        qint64 received;
        double sizeInMb;
        const char *text;
    } cases[] = {
        {512 * 1024, 3.25, "512 KB Of 3.25 MB Downloaded"},
        {1572864, 3.25, "1.50 MB Of 3.25 MB Downloaded"},
        {1048575, 1.0, "1024 KB Of 1.00 MB Downloaded"},
        {1048576, 1.0, "1.00 MB Of 1.00 MB Downloaded"},
        {1536, 0.0, "2 KB Of 0.00 MB Downloaded"}, // 1.5 rounds to even
        {2560, 0.0, "2 KB Of 0.00 MB Downloaded"}, // 2.5 as well
        {0, 0.0, "0 KB Of 0.00 MB Downloaded"},
        {1073741824, 1024.0, "1024.00 MB Of 1024.00 MB Downloaded"}, // no digit grouping
    };
    for (const auto &c : cases)
        EXPECT_EQ(upgradeProgressText(c.received, c.sizeInMb), QString::fromLatin1(c.text)) << c.received;

    // The locale's decimal mark.
    QLocale::setDefault(QLocale(QLocale::German));
    // 1572864 / 1048576 is 1.5, shown with two decimals and a comma.
    EXPECT_EQ(upgradeProgressText(1572864, 3.25), u"1,50 MB Of 3,25 MB Downloaded");
    // The default locale belongs to the whole process, so it is put back for the tests that run
    // later.
    QLocale::setDefault(QLocale::c());
}

TEST(UpgradeKey, RawOrDerBase64ElseNothing)
{
    // An Ed25519 public key has 32 bytes; the repeated value makes a shifted or cut result
    // visible.
    const QByteArray raw(32, '\x07');
    // The same key behind its 12-byte DER header, which has to be stripped to give the raw bytes
    // again.
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") + raw;
    EXPECT_EQ(ed25519PublicKey(QString::fromLatin1(raw.toBase64())), raw);
    EXPECT_EQ(ed25519PublicKey(QString::fromLatin1(der.toBase64())), raw);
    // Covers empty text, text that is not Base64, and text that decodes but has the form of
    // neither key. Each must give an empty key, which the signature check then refuses.
    for (const char *bad : {"", "not base64!", "AAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
        EXPECT_TRUE(ed25519PublicKey(QString::fromLatin1(bad)).isEmpty()) << bad;
    // No key, no verification passes.
    EXPECT_FALSE(installerSignatureVerifies(QByteArray(), QStringLiteral("/dev/null"), QByteArray(64, 'x')));
}

class InstallerFileTest : public testing::Test
{
protected:
    // Must run before the test asks InstallerFile for a path, so that the files land in the
    // temporary folder and not in the user's cache.
    void SetUp() override { qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path())); }

    // Uses lstat so that a link left in place would show its own mode instead of its target's. A
    // missing path gives 0, which fails the comparison with 0700.
    static unsigned modeOf(const QString &path)
    {
        struct stat info
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    // Built anew for each test and deleted with its contents afterwards, so no test sees files of
    // another.
    QTemporaryDir cache;
};

TEST_F(InstallerFileTest, CreatedAfreshAndPrivateAndRemovedWhole)
{
    // A folder of ours made loose by someone: tightened before use.
    ASSERT_TRUE(QDir().mkpath(InstallerFile::folder()));
    ::chmod(QFile::encodeName(InstallerFile::folder()).constData(), 0777);
    // An older file with other content and a link in its place are never written through.
    const QString elsewhere = cache.path() + QStringLiteral("/elsewhere");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    // Puts the link where the installer will be written; opening that path without removing it
    // first would overwrite "keep".
    ASSERT_TRUE(QFile::link(elsewhere, InstallerFile::path()));

    InstallerFile file;
    ASSERT_TRUE(file.create()) << file.error().toStdString();
    EXPECT_TRUE(file.append(QByteArrayLiteral("new ")));
    EXPECT_TRUE(file.append(QByteArrayLiteral("installer")));
    // Closed before the file is read back through a second handle.
    file.close();
    EXPECT_EQ(modeOf(InstallerFile::folder()), 0700u);
    // The owner's execute bit is part of the mode, and nobody else gets access.
    EXPECT_EQ(modeOf(InstallerFile::path()), 0700u);
    QFile saved(InstallerFile::path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArrayLiteral("new installer"));
    // Reads the link's former target again: unchanged content proves that create() replaced the
    // link instead of following it.
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArrayLiteral("keep"));

    file.remove();
    EXPECT_FALSE(QFile::exists(InstallerFile::path()));
}

TEST_F(InstallerFileTest, AFolderThatIsALinkIsRefused)
{
    // Creates the parent alone, because the link itself has to take the place of the upgrade
    // folder.
    ASSERT_TRUE(QDir().mkpath(cache.path() + QStringLiteral("/KALIMBARA")));
    ASSERT_TRUE(QDir().mkpath(cache.path() + QStringLiteral("/other")));
    ASSERT_TRUE(QFile::link(cache.path() + QStringLiteral("/other"), InstallerFile::folder()));
    InstallerFile file;
    EXPECT_FALSE(file.create());
    EXPECT_EQ(file.error(), u"The upgrade folder is not a folder of this user");
    // The refusal must come before anything is written, so the folder behind the link stays empty.
    EXPECT_TRUE(QDir(cache.path() + QStringLiteral("/other")).isEmpty());
}
