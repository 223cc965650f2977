// The launcher: the real program started as the upgrade starts it, and its
// window in this process for the refusals and the close picture. The
// installer is a shell script that records its arguments.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/chrome/chrome_pictures.h"
#include "launcher/installer_check.h"
#include "launcher/launcher_window.h"
#include "test_support.h"

namespace
{
    // Each test gets a temporary home with a small script as its installer. A run of that script
    // leaves text in the record file, which is how the tests tell a start from a refusal.
    class LauncherTest : public testing::Test
    {
    protected:
        // The refusal test also calls this by hand before each case, to put back the modes and the
        // script that the case before spoiled. The folder then exists already, which mkpath
        // accepts.
        void SetUp() override
        {
            // A blank in the path: the installer must still be one argument.
            cache = home.path() + QStringLiteral("/cache dir");
            // Set before installerFolder() is asked, because the folder has to lie below it; the
            // assertion ends the setup before anything is written elsewhere.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
            folder = installerFolder();
            ASSERT_TRUE(folder.startsWith(cache)) << folder.toStdString();
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            record = home.path() + QStringLiteral("/record");
            writeInstaller(installerPath());
        }

        // The variable belongs to the whole test process and would otherwise go on naming a folder
        // that is deleted with the fixture.
        void TearDown() override { qunsetenv("XDG_CACHE_HOME"); }

        void writeInstaller(const QString &path)
        {
            QFile script(path);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // "$*" joins the arguments with blanks, so a start with /S leaves the one line "/S".
            script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" > '" + QFile::encodeName(record) + "'\n");
            script.close();
            ::chmod(QFile::encodeName(path).constData(), 0700);
        }

        QString recorded() const
        {
            QFile file(record);
            // Empty while there is no record, and also in the moment between the shell's creating
            // the file and printf's writing to it, so a poll simply goes on.
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        }

        // Runs the window in this process with a short wait; returns what it told.
        QString runWindow(int delayMs = 20)
        {
            LauncherWindow window(installerPath());
            window.setDelay(delayMs);
            QString told;
            window.setNotice([&](const QString &text) { told = text; });
            window.show();
            // The result is not used: if the window still shows after 3 s, the text told so far is
            // returned and the caller's checks decide.
            waitFor([&] { return !window.isVisible(); }, 3000);
            return told;
        }

        QTemporaryDir home;
        QString cache;
        QString folder;
        QString record;
    };
}

TEST_F(LauncherTest, StartsTheInstallerSilentlyThreeSecondsLater)
{
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launcher.setProcessEnvironment(environment);
    QElapsedTimer clock;
    // Started before the copy and the process, so the time it gives cannot be shorter than the
    // launcher's own wait.
    clock.start();
    // A copy of its own: every program start ends a launcher running from the
    // program's folder, and other tests start the program meanwhile.
    const QString copy = home.path() + QStringLiteral("/kalimbara-launcher");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/kalimbara-launcher"), copy));
    launcher.start(copy, {});
    ASSERT_TRUE(launcher.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return !recorded().isEmpty(); }, 8000));
    // The 100 ms under three seconds leave room for a timer that fires a little early.
    EXPECT_GE(clock.elapsed(), 2900) << "the program has these seconds to end";
    EXPECT_EQ(recorded(), u"/S");
    // The wait above turns the event loop, where QProcess may already have
    // learnt of the exit (waitForFinished then answers false).
    EXPECT_TRUE(launcher.state() == QProcess::NotRunning || launcher.waitForFinished(10000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0);
}

TEST_F(LauncherTest, RefusesAnInstallerOthersCouldHaveWrittenAndSaysWhy)
{
    const QByteArray file = QFile::encodeName(installerPath());
    const QByteArray dir = QFile::encodeName(folder);
    const struct
    {
        const char *label;
        std::function<bool()> spoil;
        const char *reason;
    } cases[] = {
        {"group may write to it", [&] { return ::chmod(file.constData(), 0770) == 0; }, "others may write to the installer"},
        {"anyone may write to its folder", [&] { return ::chmod(dir.constData(), 0777) == 0; }, "others may write to its folder"},
        {"a link to a script elsewhere",
         [&] {
             writeInstaller(home.path() + QStringLiteral("/elsewhere"));
             // QFile::link does not replace an existing file, so the plain installer has to go
             // first. The script behind the link has the usual owner and mode, which leaves the
             // link as the ground for refusal.
             QFile::remove(installerPath());
             return QFile::link(home.path() + QStringLiteral("/elsewhere"), installerPath());
         },
         "the installer is not a plain file"},
        {"missing", [&] { return QFile::remove(installerPath()); }, "the installer is missing"},
        {"another user's file",
         [&] { return geteuid() == 0 && ::chown(file.constData(), 65534, 65534) == 0; },
         "the installer belongs to another user"},
    };
    for (const auto &c : cases)
    {
        // The link of the third case is still there when this runs for the fourth, and the script
        // is written through it. The fourth case then removes the link, so these two must keep
        // their order.
        SetUp();
        if (!c.spoil())
        {
            // Only root can give a file away.
            EXPECT_NE(geteuid(), 0u) << c.label;
            continue;
        }
        const QString told = runWindow();
        EXPECT_TRUE(told.contains(QString::fromLatin1(c.reason))) << c.label << ": " << told.toStdString();
        EXPECT_TRUE(recorded().isEmpty()) << c.label;
        ::chmod(dir.constData(), 0700);
        // A record left behind would fail the next case's check that nothing ran.
        QFile::remove(record);
    }
}

TEST_F(LauncherTest, TheClosePictureWithinTheWaitStartsNothing)
{
    LauncherWindow window(installerPath());
    window.setDelay(600);
    window.show();
    QTimer::singleShot(100, &window, [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window.closePicture(), &press);
        QCoreApplication::sendEvent(window.closePicture(), &release);
    });
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }, 2000));
    // The condition never holds, so this turns the event loop for a full second. The click came
    // about 100 ms into a wait of 600 ms, so the moment at which the installer would have started
    // passes here.
    waitFor([] { return false; }, 1000);
    EXPECT_FALSE(window.installerStarted());
    EXPECT_TRUE(recorded().isEmpty());
}

// One brand: the launcher shows the program's own logo, pixel for pixel.
TEST_F(LauncherTest, ShowsTheProgramsLogo)
{
    LauncherWindow window(installerPath());
    window.setDelay(60000);
    const auto *picture = window.findChild<QLabel *>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Asked for at the label's own size and brought to the same format, since QImages of different
    // formats do not compare equal.
    const QImage program = ChromePictures::brandLogo(picture->size()).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown.size(), program.size());
    EXPECT_TRUE(shown == program) << "the launcher draws a logo of its own";
}

TEST_F(LauncherTest, TheCaptionPicturesShowTheArrowPointer)
{
    LauncherWindow window(installerPath());
    window.setDelay(60000);
    for (const QWidget *caption : {window.closePicture(), window.minimisePicture()})
        EXPECT_EQ(caption->cursor().shape(), Qt::ArrowCursor) << caption->objectName().toStdString();
}
