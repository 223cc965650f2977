/*
 * Checks the diagnostic log and its file helpers on real files in a temporary directory, with the
 * time and the debug setting under the test's control. The log asks for the time through a lambda
 * over now and follows settings.Debug, so changing either one takes effect at the next write.
 * WriteLogMarker creates the day's file, while WriteLog adds only to a file that is already there,
 * so a marker has to come first. Rotation is tested by placing files with a chosen modification
 * time.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qt_printers.h"

#include "core/foundation/diagnostic_log.h"
#include "core/foundation/file_routines.h"
#include "core/settings/settings.h"

namespace
{
    class DiagnosticLogTest : public testing::Test
    {
    protected:
        QTemporaryDir dir;
        Settings settings;
        // Two seconds before midnight, so a small step reaches the next day. The 9th of March also
        // shows the order in file names: month, day, year.
        QDateTime now{QDate(2026, 3, 9), QTime(23, 59, 58)};
        // Declared last because it is built from the members above.
        DiagnosticLog log{dir.path(), settings.Debug, [this] { return now; }};

        QByteArray fileText(const QString &name) const
        {
            // A file that cannot be opened reads as empty, so a check that some text is absent
            // also holds when there is no file.
            QFile file(dir.path() + u'/' + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }

        bool exists(const QString &name) const { return QFile::exists(dir.path() + u'/' + name); }

        void touch(const QString &name, const QDateTime &modified)
        {
            QFile file(dir.path() + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("engine lines\n");
            // The data has to be on disk before the time is set; a buffered write at closing would
            // make the file new again.
            file.flush();
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    };
}

TEST_F(DiagnosticLogTest, MarkerCreatesTheDayFileAndWritesTheLine)
{
    // Markers are written even with debugging off.
    settings.Debug = QStringLiteral("0");
    log.WriteLogMarker(QStringLiteral("KALIMBARA PC DIALER STARTED"));
    EXPECT_EQ(log.dailyFileName(), u"03092026.log");
    const QByteArray expected = (DiagnosticLog::longTimeText(now.time()) + QStringLiteral(":KALIMBARA PC DIALER STARTED\n")).toUtf8();
    EXPECT_EQ(fileText(QStringLiteral("03092026.log")), expected);
    EXPECT_FALSE(DiagnosticLog::longTimeText(now.time()).contains(u"UTC"));
    // The hour is left out of the check, so 12 and 24 hour formats both pass.
    EXPECT_TRUE(DiagnosticLog::longTimeText(now.time()).contains(u"59:58"));
    EXPECT_FALSE(QFile::permissions(dir.path() + QStringLiteral("/03092026.log"))
                 & (QFileDevice::ReadOther | QFileDevice::ReadGroup));
}

TEST_F(DiagnosticLogTest, WriteLogNeedsDebugExactlyOne)
{
    log.WriteLogMarker(QStringLiteral("start"));
    const struct
    {
        // The setting is compared as text, neither trimmed nor read as a number: " 1" and "01"
        // leave debugging off.
        const char *debug;
        bool written;
    } cases[] = {{"1", true}, {"0", false}, {" 1", false}, {"01", false}, {"1 ", false}, {"", false}, {"true", false}};
    for (const auto &c : cases)
    {
        settings.Debug = QString::fromLatin1(c.debug);
        // The quotes make each line distinct: '1' is not found inside ' 1' or '01'.
        const QString line = QStringLiteral("debug is '%1'").arg(settings.Debug);
        log.WriteLog(line);
        EXPECT_EQ(fileText(log.dailyFileName()).contains(line.toUtf8()), c.written) << c.debug;
    }
}

TEST_F(DiagnosticLogTest, LinesAfterMidnightWaitForTheNextMarker)
{
    settings.Debug = QStringLiteral("1");
    // With no file for the day the line is dropped, although debugging is on.
    log.WriteLog(QStringLiteral("before any marker"));
    EXPECT_FALSE(exists(QStringLiteral("03092026.log")));

    log.WriteLogMarker(QStringLiteral("start"));
    log.WriteLog(QStringLiteral("evening line"));
    now = now.addSecs(5); // 00:00:03 on the 10th
    log.WriteLog(QStringLiteral("lost line"));
    EXPECT_FALSE(exists(QStringLiteral("03102026.log")));
    EXPECT_FALSE(fileText(QStringLiteral("03092026.log")).contains("lost line"));
    EXPECT_TRUE(fileText(QStringLiteral("03092026.log")).contains("evening line"));

    // Only this marker opens the file of the 10th, and lines are kept again from here on.
    log.WriteLogMarker(QStringLiteral("stop"));
    log.WriteLog(QStringLiteral("morning line"));
    EXPECT_TRUE(fileText(QStringLiteral("03102026.log")).contains("morning line"));
}

TEST_F(DiagnosticLogTest, SecretsAreMaskedInEveryLine)
{
    settings.Debug = QStringLiteral("1");
    log.WriteLogMarker(QStringLiteral("start password=hunter2 end"));
    log.WriteLog(QStringLiteral("URL = https://h/vantor/balance?account=1555&pin=4321&session_id=abc"));
    const QByteArray text = fileText(log.dailyFileName());
    EXPECT_FALSE(text.contains("hunter2"));
    EXPECT_FALSE(text.contains("4321"));
    EXPECT_TRUE(text.contains("start password=*** end"));
    EXPECT_TRUE(text.contains("account=1555&pin=***&session_id=abc"));
    // The key is matched in any case and keeps its spelling; its value is masked up to the next
    // "&".
    EXPECT_EQ(DiagnosticLog::maskSecrets(QStringLiteral("PIN=1&Password=2")), u"PIN=***&Password=***");
}

TEST_F(DiagnosticLogTest, SipLogOfAnEarlierDayIsMovedAndTodaysStays)
{
    // The new name carries the day the file was last written, the 8th, not the day of the move.
    touch(QStringLiteral("sip.log"), QDateTime(QDate(2026, 3, 8), QTime(22, 0)));
    log.RotateSipLog();
    EXPECT_FALSE(exists(QStringLiteral("sip.log")));
    EXPECT_EQ(fileText(QStringLiteral("SIP_03082026.log")), "engine lines\n");

    // The calendar day decides, not the age: a file from 00:01 today stays.
    touch(QStringLiteral("sip.log"), QDateTime(QDate(2026, 3, 9), QTime(0, 1)));
    log.RotateSipLog();
    EXPECT_TRUE(exists(QStringLiteral("sip.log")));
}

TEST_F(DiagnosticLogTest, SipLogMoveThatWouldOverwriteIsLogged)
{
    settings.Debug = QStringLiteral("1");
    log.WriteLogMarker(QStringLiteral("start"));
    // The target name is already taken, so the move must fail and leave sip.log in place.
    touch(QStringLiteral("SIP_03082026.log"), QDateTime(QDate(2026, 3, 8), QTime(9, 0)));
    touch(QStringLiteral("sip.log"), QDateTime(QDate(2026, 3, 8), QTime(22, 0)));
    log.RotateSipLog();
    EXPECT_TRUE(exists(QStringLiteral("sip.log")));
    EXPECT_TRUE(fileText(log.dailyFileName()).contains(":Error Moving Sip Log.\n"));
}

TEST_F(DiagnosticLogTest, FileRoutines)
{
    touch(QStringLiteral("Notes.log"), now);
    EXPECT_TRUE(FileExistsInFolder(dir.path(), QStringLiteral("Notes.log")));
    // Names are matched exactly: case counts, and "*" is not a wildcard.
    EXPECT_FALSE(FileExistsInFolder(dir.path(), QStringLiteral("notes.log")));
    EXPECT_FALSE(FileExistsInFolder(dir.path(), QStringLiteral("*.log")));

    const QString path = dir.path() + QStringLiteral("/Notes.log");
    // Even a read-only file has to be deleted.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    DeleteFileIfExists(path);
    EXPECT_FALSE(exists(QStringLiteral("Notes.log")));
    DeleteFileIfExists(path); // nothing there: no harm
}
