// The audio tuning wizard over the test script's sound server, with a speaker
// and a microphone that hears a sine tone of the test's own: the first run,
// the shortcut, the device choice, the speaker test and the microphone test.
#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include "gui/chrome/window_chrome.h"
#include "gui/audio/sound_player.h"
#include "gui/audio_wizard/audio_wizard.h"
#include "gui/main_window/main_window.h"
#include "gui/pages/call_page.h"
#include "support/message_answerer.h"
#include "support/program_on_operator.h"
#include "support/sound_server.h"
#include "test_support.h"

using namespace sound_server;

namespace
{
    // Used both to make the microphone's tone and to measure the recording, so toneContrast looks
    // for the pitch the microphone was really given.
    constexpr int sineFrequency = 1000;

    // The program is not started in SetUp. A first run waits on the wizard inside its start, and
    // some tests write settings first, so each test calls runStart when its state is ready and
    // hands over what should happen to the wizard. The program, the fake operator's state and the
    // engine come from ProgramOnOperator.
    class AudioWizardTest : public testing::Test, public ProgramOnOperator<>
    {
    protected:
        void SetUp() override
        {
            // The skip leaves SetUp here and gtest then passes over the test body, but TearDown
            // still runs. That is fine with no program made, since resetting an empty pointer does
            // nothing.
            if (!soundServerUp())
                GTEST_SKIP() << "no sound server (scripts/test.sh starts one)";
            // A fatal failure inside a called function returns from that function alone. The macro
            // makes SetUp stop as well.
            ASSERT_NO_FATAL_FAILURE(requireOperatorWithoutBus());
            // The two devices are members, so they were set up before SetUp began. This is the
            // first place where a failure to load them can end the test.
            ASSERT_TRUE(speaker.loaded() && microphone.loaded());
            ASSERT_GE(speaker.waitForOutput(), 0);
            ASSERT_GE(microphone.waitForInput(), 0);
            // A first run: the wizard not done yet.
            freshState(QStringLiteral("[General]\nDEBUG=1\nAUDIO_WIZARD=\n"));
        }

        // The program ends before the speaker and the microphone go.
        void TearDown() override { program.reset(); }

        // Runs the start; `during` drives the first-run wizard while the start waits on it.
        Program::Outcome runStart(const std::function<void(AudioWizard &)> &during = {})
        {
            // Assigning over a running program would build the new one before the old one ends,
            // with both on the same state. Tests that start twice therefore reset the program
            // themselves first.
            program = std::make_unique<Program>(fixture->state(), *engine);
            bool driven = false;
            QTimer poll;
            // The start does not return while the first-run wizard is open, so the wizard has to
            // be found from inside the event loop. The lambda refers to locals of runStart, which
            // stay valid because the timer is destroyed when the function returns.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                AudioWizard *wizard = program->audioWizard();
                if (driven || !wizard || !wizard->isVisible())
                    return;
                // Set before the callback runs, because the callback waits in event loops of its
                // own. With the timer still live it would be entered a second time on the same
                // wizard.
                driven = true;
                poll.stop();
                if (during)
                    during(*wizard);
            });
            poll.start(20);
            // Runs the event loop until the start's coroutine has finished, which is what lets the
            // timer above fire meanwhile. Without a callback, a first-run wizard would leave this
            // waiting for someone to close it.
            return QCoro::waitFor(program->run());
        }

        // Returns nothing because ASSERT needs a void function. A missing name ends this helper
        // but not its caller, which goes on with the old choice.
        static void choose(QComboBox *list, const QString &name)
        {
            // Gives -1 when no entry has exactly this text. Setting that index would silently
            // clear the choice, hence the check before it is used.
            const int index = list->findText(name);
            ASSERT_GE(index, 0) << name.toStdString();
            list->setCurrentIndex(index);
        }

        // Reads what was stored rather than the values held in the settings object, so a choice
        // that was not saved shows up.
        QString setting(const char *name) { return fixture->state().store.ReadSetting(QString::fromLatin1(name)); }

        // Members of this class are destroyed before those of its bases, and the program lives in
        // a base. TearDown ends the program by hand, or it would outlast the devices it plays on.
        OwnSpeaker speaker{"wizardspk"};
        OwnSineMicrophone microphone{"wizardmic", sineFrequency};
    };

    QStringList itemTexts(const QComboBox *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->itemText(i));
        return texts;
    }

    // The power at the sine's frequency against a frequency it does not have.
    double toneContrast(const QString &path)
    {
        SoundPlayer::Pcm pcm;
        QString error;
        // A file that cannot be read or is not 16-bit counts as no tone at all, so the caller's
        // threshold fails instead of the measurement running on wrong samples.
        if (!SoundPlayer::readWave(path, &pcm, &error) || pcm.bitsPerSample != 16)
            return 0;
        // The floor of 1 keeps silence from dividing by zero: a silent file gives 0 / 1 = 0. A
        // power of 500000 at the tone against 1000 at 1700 Hz gives 500.
        return goertzelPower(pcm.samples, pcm.sampleRate, sineFrequency)
               / std::max(1.0, goertzelPower(pcm.samples, pcm.sampleRate, 1700));
    }
}

// The pages are walked inside the callback while the start is held up. What was saved, and what
// the engine was told, is checked after the start has returned.
TEST_F(AudioWizardTest, FirstRunTunesBothDevicesAndFinishes)
{
    bool walked = false;
    const auto outcome = runStart([&](AudioWizard &wizard) {
        // Centred on the screen, the main window disabled, page 1 first.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Two pixels of slack, since the centre of an even and of an odd size round differently.
        EXPECT_LE((wizard.frameGeometry().center() - screen.center()).manhattanLength(), 2);
        EXPECT_FALSE(program->mainWindow()->isEnabled());
        EXPECT_EQ(wizard.page(), 1);
        // The server's devices in its order, the speakers' monitors left out.
        // Other tests' devices come and go meanwhile: the server's defaults and
        // this test's own are compared, in the order the server has them.
        const auto among = [](const QStringList &names, const QStringList &kept) {
            // The result follows the order of names, not of kept: {X, B, Y, A} with {A, B} kept
            // gives {B, A}. Two filtered lists are therefore equal when the devices stand in the
            // same relative order.
            QStringList found;
            for (const QString &name : names)
                if (kept.contains(name))
                    found.append(name);
            return found;
        };
        const QStringList recordingNames = itemTexts(wizard.recordingList());
        const QStringList playbackNames = itemTexts(wizard.playbackList());
        const QStringList microphones{QStringLiteral("Null Input"), microphone.name()};
        const QStringList speakers{QStringLiteral("Null Output"), speaker.name()};
        // Checked before the comparison, because two empty lists would also be equal.
        EXPECT_EQ(among(recordingNames, microphones).size(), 2);
        EXPECT_EQ(among(recordingNames, microphones), among(serverDeviceDescriptions(true), microphones));
        EXPECT_EQ(among(playbackNames, speakers).size(), 2);
        EXPECT_EQ(among(playbackNames, speakers), among(serverDeviceDescriptions(false), speakers));
        const QStringList monitors = serverDeviceDescriptions(true, true);
        // Shows that the server really lists a monitor for this speaker. With no monitors the loop
        // below would check nothing and pass.
        EXPECT_TRUE(monitors.contains(QStringLiteral("Monitor of ") + speaker.name()))
            << monitors.join(u',').toStdString();
        for (const QString &monitor : monitors)
            EXPECT_FALSE(recordingNames.contains(monitor)) << monitor.toStdString();

        choose(wizard.playbackList(), speaker.name());
        choose(wizard.recordingList(), microphone.name());
        wizard.nextButton(1)->click();
        EXPECT_EQ(wizard.page(), 2);
        EXPECT_TRUE(wizard.speakerTestRunning());
        // The stream turns up at the sound server some time after the click, so it is waited for,
        // not read once.
        EXPECT_TRUE(waitUntil([&] { return ourStreamSinks().contains(speaker.name()); }, 3000))
            << "the test sound plays on the chosen speaker";
        // Its slider moves the main window's too.
        wizard.levelSlider(0)->setValue(30);
        EXPECT_EQ(program->callPage()->levelSlider(0)->value(), 30);
        EXPECT_EQ(fixture->state().settings.SpkLevel, 30);

        // Back stops the test sound and fills the lists again.
        wizard.recordingList()->clear();
        // The recording list was emptied just before, so the microphone's name can be back
        // afterwards only if going back filled the list and picked the earlier choice again.
        wizard.backButton(2)->click();
        EXPECT_EQ(wizard.page(), 1);
        EXPECT_FALSE(wizard.speakerTestRunning());
        EXPECT_TRUE(waitUntil([&] { return ourStreamSinks().isEmpty(); }, 3000)) << ourStreamSinks().join(u',').toStdString();
        EXPECT_EQ(wizard.recordingList()->currentText(), microphone.name());

        wizard.nextButton(1)->click();
        wizard.nextButton(2)->click();
        EXPECT_EQ(wizard.page(), 3);
        EXPECT_FALSE(wizard.speakerTestRunning());

        // The four presses: record what the microphone hears, stop, play it, stop.
        QPushButton *test = wizard.testButton();
        // One button serves all four presses, and its text names what the next press will do. The
        // ampersand marks the shortcut letter and is part of the text.
        EXPECT_EQ(test->text(), u"&Start Recording");
        test->click();
        EXPECT_EQ(test->text(), u"&Stop Recording");
        // The condition never holds, so the full 1.2 s pass and the file gets that much sound to
        // measure.
        waitUntil([] { return false; }, 1200);
        test->click();
        EXPECT_EQ(test->text(), u"&Play Recorded");
        // Kept now, because the last press deletes the file and the path is needed to check that.
        const QString recording = wizard.recordingPath();
        EXPECT_TRUE(recording.startsWith(fixture->state().log.folder())) << recording.toStdString();
        EXPECT_GT(toneContrast(recording), 100.0)
            << "the file holds the microphone's tone; " << QFileInfo(recording).size() << " bytes; "
            << dailyLogText(fixture->state()).right(400).toStdString();
        test->click();
        EXPECT_EQ(test->text(), u"&Stop Recorded");
        EXPECT_TRUE(waitUntil([&] { return ourStreamSinks().contains(speaker.name()); }, 3000));
        test->click();
        EXPECT_EQ(test->text(), u"&Start Recording");
        EXPECT_FALSE(QFile::exists(recording));

        // Finishing the last page lets the waiting start go on to the login form.
        wizard.nextButton(3)->click();
        walked = true;
    });
    // If the wizard had not appeared, none of the checks in the callback would have run and
    // nothing else would say so.
    ASSERT_TRUE(walked);
    EXPECT_EQ(outcome, Program::Outcome::LoginShown);
    EXPECT_TRUE(program->mainWindow()->isEnabled());
    EXPECT_EQ(setting("AUDIO_WIZARD"), u"NO");
    EXPECT_EQ(setting("AUDIO_PLAYBACK_NAME"), speaker.name());
    EXPECT_EQ(setting("AUDIO_RECORDING_NAME"), microphone.name());
    EXPECT_EQ(setting("AUDIO_PLAYBACK_ID").toInt(), speaker.waitForOutput()) << "its position in the list";
    EXPECT_FALSE(setting("AUDIO_RECORDING_ID").isEmpty());
    // The playback name comes first, then the recording name. Saving the choice is not enough, the
    // engine has to be told too.
    EXPECT_TRUE(engine->journal.contains(QStringLiteral("setAudioDevices %1 %2").arg(speaker.name(), microphone.name())));

    // The program's own cues now play on the chosen speaker.
    program->soundPlayer()->PlayFile(QStringLiteral("ringing.wav"));
    // Compares the whole list, so a second stream or one on another device fails as well.
    EXPECT_TRUE(waitUntil([&] { return ourStreamSinks() == QStringList{speaker.name()}; }, 3000))
        << ourStreamSinks().join(u',').toStdString();
    program->soundPlayer()->stop();

    // The next start shows no wizard.
    program.reset();
    // The program was built on the fixture's state and had to end before this. The second start
    // then finds the answer the first one saved.
    fixture->reset();
    bool shown = false;
    EXPECT_EQ(runStart([&](AudioWizard &) { shown = true; }), Program::Outcome::LoginShown);
    EXPECT_FALSE(shown);
}

TEST_F(AudioWizardTest, ClosingTheFirstRunWizardEndsTheStart)
{
    // Both ways of closing must end the start alike, though one is a signal from the drawn title
    // bar and the other an ordinary window close.
    const struct
    {
        const char *how;
        std::function<void(AudioWizard &)> close;
    } ways[] = {
        {"its close picture", [](AudioWizard &wizard) { emit wizard.chrome()->closePictureClicked(); }},
        {"the window manager", [](AudioWizard &wizard) { wizard.close(); }},
    };
    for (const auto &way : ways)
    {
        fixture->reset();
        const auto outcome = runStart(way.close);
        EXPECT_EQ(outcome, Program::Outcome::Failed) << way.how;
        EXPECT_FALSE(program->mainWindow()->isVisible()) << way.how;
        // The setting is still as empty as SetUp wrote it. A value saved here would make the next
        // start skip the wizard.
        EXPECT_TRUE(setting("AUDIO_WIZARD").isEmpty()) << way.how << ": shown again at the next start";
        program.reset();
    }
}

TEST_F(AudioWizardTest, FromTheShortcutWithSavedDevicesAndAnOutputThatGoes)
{
    // With the tuning marked as done the start shows no wizard, so runStart needs no callback
    // here.
    fixture->markAudioTuned();
    ProgramState &state = fixture->state();
    state.store.WriteSetting(QStringLiteral("SOUND_SETTINGS"), QStringLiteral("AUDIO_PLAYBACK_NAME"), speaker.name());
    state.store.WriteSetting(QStringLiteral("SOUND_SETTINGS"), QStringLiteral("AUDIO_RECORDING_NAME"),
                             QStringLiteral("A microphone long gone"));
    ASSERT_EQ(runStart(), Program::Outcome::LoginShown);
    MainWindow &main = *program->mainWindow();
    main.show();

    ASSERT_TRUE(main.isVisible());
    main.openAudioWizard(true);
    AudioWizard *wizard = program->audioWizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(state.bFromMainWindow);
    // Saved by name when it is there, else the first entry.
    EXPECT_EQ(wizard->playbackList()->currentText(), speaker.name());
    EXPECT_EQ(wizard->recordingList()->currentIndex(), 0);

    // The chosen speaker goes away while its test sound repeats: 4028, once,
    // and the test sound stops repeating.
    wizard->setSpeakerTestInterval(300);
    // In place before the device goes away, since the message box waits for an answer and would
    // hold up the test.
    MessageAnswerer answers({QStringLiteral("Ok")});
    wizard->nextButton(1)->click();
    ASSERT_EQ(wizard->page(), 2);
    speaker.unload();
    ASSERT_TRUE(waitUntil([&] { return !wizard->speakerTestRunning(); }, 5000));
    // 1.2 s is four of the 300 ms intervals set above, so a sound that still repeated would have
    // brought up further messages by now.
    waitUntil([] { return false; }, 1200);
    EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Problem while playing (4028)")}) << answers.texts.join(u'|').toStdString();
    EXPECT_TRUE(dailyLogText(state).contains(QStringLiteral("Audio Wizard - Problem While Playing File (4028), ")));

    // Closed from the shortcut: back to the main window, the start not aborted.
    bool unloaded = false;
    QObject::connect(&main, &MainWindow::unloaded, [&] { unloaded = true; });
    // The same signal makes a first run's start fail. Opened from the main window, the wizard just
    // closes and gives that window back.
    emit wizard->chrome()->closePictureClicked();
    EXPECT_FALSE(unloaded);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(AudioWizardTest, TheFocusMovesWithThePagesToTheButtonOfTheSameKind)
{
    fixture->markAudioTuned();
    ASSERT_EQ(runStart(), Program::Outcome::LoginShown);
    MainWindow &main = *program->mainWindow();
    main.show();
    main.openAudioWizard(true);
    AudioWizard *wizard = program->audioWizard();
    ASSERT_NE(wizard, nullptr);
    wizard->activateWindow();
    // Qt reports no focus widget while none of the program's windows is active, so the steps below
    // must not begin earlier.
    ASSERT_TRUE(waitFor([&] { return wizard->isActiveWindow(); }, 5000));
    // Each row starts on the page where the one before ended: 1, 2, 1, 2, 3, 2. Adding or moving a
    // row has to keep that chain.
    const struct
    {
        QPushButton *pressed;
        int pageAfter;
        QPushButton *focusAfter;
    } steps[] = {
        {wizard->nextButton(1), 2, wizard->nextButton(2)},
        // Page 1 has no Back: its Next.
        {wizard->backButton(2), 1, wizard->nextButton(1)},
        {wizard->nextButton(1), 2, wizard->nextButton(2)},
        {wizard->nextButton(2), 3, wizard->nextButton(3)},
        {wizard->backButton(3), 2, wizard->backButton(2)},
    };
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.pressed->objectName().toStdString());
        // click() does not move the focus by itself. It is put on the button first, as it would be
        // for someone using the keyboard.
        step.pressed->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), step.pressed);
        step.pressed->click();
        ASSERT_EQ(wizard->page(), step.pageAfter);
        EXPECT_EQ(QApplication::focusWidget(), step.focusAfter)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
    emit wizard->chrome()->closePictureClicked();
}
