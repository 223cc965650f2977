/*
 * Runs a sound setup of three pages inside one frameless window. The constructor builds all the
 * pages at once and showPage switches between them by visibility, while present fills them from
 * the system's devices and the kept settings. Leaving page 1 stores the choice and opens the mixer
 * before the timed test sound starts; page 3 takes one button through recording and playing back.
 * The player also serves the rest of the program, so its signals are checked by file path before
 * they count. Finishing and closing both go through end(), which gives the owner back and emits
 * ended.
 */
#include "gui/audio_wizard/audio_wizard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "core/audio/cue_output.h"
#include "core/audio/mixer.h"
#include "core/state/program_state.h"
#include "gui/audio/sound_player.h"
#include "gui/audio/test_recorder.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/form_fonts.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

using PageWidgets::greyButton;
using PageWidgets::plainLabel;

namespace
{
    // In twips. The pages lie on the same rectangle, so no more than one may be visible at a time;
    // showPage sees to that.
    constexpr int pageLeft = 600, pageTop = 1320, pageWidth = 4095, pageHeight = 3195;

    QLabel *wrappedLabel(const QString &text, QWidget *page, int left, int top, int width, int height, double points,
                         bool bold)
    {
        QLabel *label = plainLabel(text, page, left, top, width, height);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(formFont(points, bold));
        return label;
    }

    QString outputGoneText()
    {
        return QStringLiteral("The playback device is not there any more");
    }

    // A device list under its caption: a drop-down list (no typing).
    QComboBox *deviceList(QWidget *page, const char *captionName, const QString &caption, const char *listName,
                          int top)
    {
        QLabel *label = plainLabel(caption, page, 240, top, 2175, 375);
        label->setObjectName(QString::fromLatin1(captionName));
        label->setFont(formFont(11.25, true));
        auto *list = new QComboBox(page);
        list->setObjectName(QString::fromLatin1(listName));
        // The list starts 315 twips below its caption's top: with top 585 it spans 900 to 1230,
        // which leaves room for the next caption at 1320.
        list->setGeometry(Twips::toPixels(240, top + 315, 3735, 330));
        list->setFont(formFont(9, false));
        list->setAccessibleName(caption);
        label->setBuddy(list);
        return list;
    }
}

// Parts holds references to the state and the player, so both must outlive the wizard. The mixer
// may be null and the two callbacks empty; each is tested before it is called here.
AudioWizard::AudioWizard(Parts parts)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_parts(std::move(parts))
    , m_recorder(new TestRecorder(this))
{
    setObjectName(QStringLiteral("frmAudioWizard"));
    setWindowTitle(QStringLiteral("Audio Tuning Wizard"));
    // Closing only hides the window. The object stays, so page() and the other accessors can still
    // be asked after the end, and deleting it is left to its holder.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(Twips::toPixels(5220), Twips::toPixels(4800));
    m_chrome = new WindowChrome(this);
    m_chrome->addDragSurface(this);
    m_chrome->addCaptionPictures();
    connect(m_chrome, &WindowChrome::closePictureClicked, this, &AudioWizard::closeByPicture);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setGeometry(Twips::toPixels(120, 60, 1260, 615));
    logo->setPixmap(ChromePictures::brandLogo(logo->size()));
    m_chrome->addDragSurface(logo);

    QLabel *heading = plainLabel(QStringLiteral("Audio Tuning Wizard"), this, 1342, 500, 2535, 300);
    heading->setObjectName(QStringLiteral("lblHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFont(formFont(11.25, true));
    heading->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));
    fitTextToWidth(heading);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setGeometry(Twips::toPixels(30, 840, 5130, 30));
    line->setStyleSheet(QStringLiteral("background: black;"));

    for (int i = 0; i < 3; ++i)
    {
        auto *frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("frame_AudioWiz_Step%1").arg(i + 1));
        frame->setGeometry(Twips::toPixels(pageLeft, pageTop, pageWidth, pageHeight));
        m_pages[size_t(i)] = frame;
    }
    // The pages must exist before they are filled, and buildPage3 must come after buildPage2,
    // because it connects the sliders of both pages.
    buildPage1();
    buildPage2();
    buildPage3();

    m_speakerTest.setInterval(AudioTuning::speakerTestIntervalMs);
    connect(&m_speakerTest, &QTimer::timeout, this, &AudioWizard::playSpeakerTest);
    connect(&m_parts.player, &SoundPlayer::cueFinished, this, &AudioWizard::onCueFinished);
    connect(&m_parts.player, &SoundPlayer::cueFailed, this, &AudioWizard::onCueFailed);
    showPage(1);
}

// The player outlives the wizard, so its signals are cut off first; otherwise a cue ending during
// destruction could reach a half-destroyed object.
AudioWizard::~AudioWizard()
{
    m_parts.player.disconnect(this);
    m_speakerTest.stop();
}

void AudioWizard::buildPage1()
{
    QWidget *page = m_pages[0];
    QLabel *prompt = wrappedLabel(QStringLiteral("Select the audio playback and recording device to use"), page, 240,
                                  120, 3480, 600, 9, true);
    prompt->setObjectName(QStringLiteral("Label1"));
    m_recording = deviceList(page, "lbl_AudioRecording", QStringLiteral("Audio Recording"), "cmb_AudioRecording", 585);
    m_playback = deviceList(page, "lbl_AudioPlayback", QStringLiteral("Audio Playback"), "cmb_AudioPlayback", 1320);
    m_next[0] = greyButton(QStringLiteral("&Next"), page, 1497, 2280, 1100, 375);
    m_next[0]->setObjectName(QStringLiteral("cmd_AudioWizard_Step1_Next"));
    connect(m_next[0], &QPushButton::clicked, this, &AudioWizard::page1Next);
}

void AudioWizard::buildPage2()
{
    QWidget *page = m_pages[1];
    QLabel *prompt = wrappedLabel(
        QStringLiteral("Listen the sound being played and adjust the slider to increase or decrease the volume "),
        page, 285, 480, 3510, 855, 8.25, false);
    prompt->setObjectName(QStringLiteral("Label19"));
    PageWidgets::levelPicture(0, page, 840, 1560, 245, 335)->setObjectName(QStringLiteral("Picture10"));
    m_sliders[0] = PageWidgets::levelSlider(0, page, 1080, 1600, 2115, 225);
    m_back[1] = greyButton(QStringLiteral("&Back"), page, 780, 2280, 1100, 375);
    m_back[1]->setObjectName(QStringLiteral("cmd_AudioWizard_Step2_Back"));
    m_next[1] = greyButton(QStringLiteral("&Next"), page, 2205, 2280, 1100, 375);
    m_next[1]->setObjectName(QStringLiteral("cmd_AudioWizard_Step2_Next"));
    connect(m_back[1], &QPushButton::clicked, this, &AudioWizard::page2Back);
    connect(m_next[1], &QPushButton::clicked, this, &AudioWizard::page2Next);
}

void AudioWizard::buildPage3()
{
    QWidget *page = m_pages[2];
    // The form's "&&" shows one ampersand; a plain label shows it as it is.
    QLabel *prompt = wrappedLabel(QStringLiteral("Speak through your microphone & listen to the play back"), page, 120,
                                  240, 3810, 690, 8.25, false);
    prompt->setObjectName(QStringLiteral("Label21"));
    PageWidgets::levelPicture(1, page, 940, 1180, 245, 255)->setObjectName(QStringLiteral("Picture9"));
    m_sliders[1] = PageWidgets::levelSlider(1, page, 1200, 1230, 2115, 225);
    QLabel *adjust = wrappedLabel(QStringLiteral("Adjust the Slider to set the microphone levels"), page, 150, 1680,
                                  3675, 405, 8.25, false);
    adjust->setObjectName(QStringLiteral("Label20"));
    // The caption matches the initial m_testStep; from here on setTestStep changes the two
    // together.
    m_test = greyButton(AudioTuning::caption(AudioTuning::TestStep::StartRecording), page, 1200, 2160, 1890, 345);
    m_test->setObjectName(QStringLiteral("cmd_AudioWizard_Step3_Play"));
    m_back[2] = greyButton(QStringLiteral("&Back"), page, 900, 2640, 1100, 375);
    m_back[2]->setObjectName(QStringLiteral("cmd_AudioWizard_Step3_Back"));
    m_next[2] = greyButton(QStringLiteral("&Finish"), page, 2340, 2640, 1100, 375);
    m_next[2]->setObjectName(QStringLiteral("cmd_AudioWizard_Step3_Next"));
    connect(m_test, &QPushButton::clicked, this, &AudioWizard::testButtonClicked);
    connect(m_back[2], &QPushButton::clicked, this, &AudioWizard::page3Back);
    connect(m_next[2], &QPushButton::clicked, this, &AudioWizard::finish);

    // Index 0 is the speaker slider from page 2, index 1 the microphone slider made above. Only
    // moves by the user arrive here, as putLevels blocks the signal when it sets the positions
    // itself.
    for (int index = 0; index < 2; ++index)
    {
        connect(m_sliders[size_t(index)], &QSlider::valueChanged, this, [this, index](int position) {
            levelSliderMoved(m_parts.mixer, m_parts.state.settings, index, position);
            if (m_parts.levelsChanged)
                m_parts.levelsChanged();
        });
    }
}

// Everything is filled in before the owner is disabled and the window shown, so a failed device
// check leaves the owner usable.
bool AudioWizard::present(QWidget *owner, bool fromMainWindow)
{
    // Only ever set here, never cleared: a start that is not from the main window leaves the flag
    // as it was.
    if (fromMainWindow)
        m_parts.state.bFromMainWindow = true;
    if (!fillDeviceLists(true))
    {
        m_parts.state.log.WriteLog(QString::fromLatin1(AudioTuning::noSoundCardLogLine));
        // Marks the wizard as ended although it was never shown: page() gives 0, and a later close
        // event does not emit ended.
        m_ended = true;
        ShowMessage(AudioTuning::noMicrophoneMessage(), owner, true, QStringLiteral("Ok"));
        return false;
    }
    putLevels();
    m_owner = owner;
    // The owner decides the place only when the wizard comes from the main window. In other cases
    // the rectangle is empty and the primary screen is used, even if an owner was passed.
    const QScreen *screen = owner && fromMainWindow ? owner->screen() : QGuiApplication::primaryScreen();
    placeWindow(this, fromMainWindow && owner ? owner->frameGeometry() : QRect(), screen);
    if (m_owner && !m_ownerActivation)
        m_ownerActivation = new ActivationPassedOn(m_owner, this);
    if (m_owner)
        m_owner->setEnabled(false);
    show();
    raise();
    activateWindow();
    return true;
}

int AudioWizard::page() const
{
    if (m_ended)
        return 0;
    // isVisibleTo asks whether the page would show if the wizard did, so the answer is right even
    // while the wizard itself is hidden.
    for (int i = 0; i < 3; ++i)
        if (m_pages[size_t(i)]->isVisibleTo(this))
            return i + 1;
    return 0;
}

// Worked out anew at each call. The result is also compared with the player's file to tell the
// test recording from the program's other sounds, so it must stay the same during a test.
QString AudioWizard::recordingPath() const
{
    return AudioTuning::recordingFilePath(m_parts.state.log.folder(), m_parts.state.identity.Brand);
}

void AudioWizard::changeEvent(QEvent *event)
{
    // Activate: the levels may have moved on the main window meanwhile.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        putLevels();
    QWidget::changeEvent(event);
}

void AudioWizard::closeEvent(QCloseEvent *event)
{
    // end() has already run if the close follows a normal ending. If not, closeByPicture stops the
    // sounds and frees the owner before the event goes on.
    if (!m_ended)
        closeByPicture();
    QWidget::closeEvent(event);
}

// Shows one page, counted from 1; 0 hides them all, as finish() does.
void AudioWizard::showPage(int page)
{
    // The focus on a control of the page going away would move on along the
    // chain to the wizard's Minimise, where the next Enter minimises it: it
    // goes to the same button of the page shown (Back to Back, Next to Next),
    // else to that page's Next.
    QWidget *focused = focusWidget();
    const bool focusOnAPage = std::any_of(m_pages.cbegin(), m_pages.cend(),
                                          [&](const QWidget *shown) { return shown->isAncestorOf(focused); });
    // The first entry of m_back is null, so a null focus would match here; focusOnAPage is false
    // in that case and stops it from counting.
    const bool focusOnBack = std::find(m_back.cbegin(), m_back.cend(), focused) != m_back.cend();
    for (int i = 0; i < 3; ++i)
        m_pages[size_t(i)]->setVisible(i + 1 == page);
    // Also guards the page - 1 indexes below against page 0.
    if (page < 1 || page > 3 || !focusOnAPage)
        return;
    // Null for page 1: pressing Back on page 2 therefore puts the focus on page 1's Next.
    QPushButton *back = m_back[size_t(page - 1)];
    (focusOnBack && back ? back : m_next[size_t(page - 1)])->setFocus(Qt::OtherFocusReason);
}

// Reads the system's devices afresh. m_inputs and m_outputs are kept because page1Next looks up
// the chosen devices in them by the position selected in the boxes.
bool AudioWizard::fillDeviceLists(bool checkNoInput)
{
    SoundDevices devices = listSoundDevices();
    m_inputs = std::move(devices.inputs);
    m_outputs = std::move(devices.outputs);
    QStringList inputNames, outputNames;
    for (const SoundDevice &device : std::as_const(m_inputs))
        inputNames << device.description;
    for (const SoundDevice &device : std::as_const(m_outputs))
        outputNames << device.description;
    // The leading colons are needed: without them the name would find this method and not the free
    // function. An empty result leaves both boxes as they were.
    const std::optional<DeviceLists> lists = ::fillDeviceLists(inputNames, outputNames, m_parts.state.settings, checkNoInput);
    if (!lists)
        return false;
    const auto fill = [](QComboBox *box, const DeviceList &list) {
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(list.names);
        box->setCurrentIndex(list.selected);
    };
    fill(m_recording, lists->recording);
    fill(m_playback, lists->playback);
    return true;
}

// Takes the positions from the settings. The signals are blocked because valueChanged would send
// the same levels back through levelSliderMoved as if the user had moved the slider.
void AudioWizard::putLevels()
{
    for (int index = 0; index < 2; ++index)
    {
        const QSignalBlocker quiet(m_sliders[size_t(index)]);
        m_sliders[size_t(index)]->setValue(index == 0 ? m_parts.state.settings.SpkLevel
                                                      : m_parts.state.settings.MicLevel);
    }
}

void AudioWizard::page1Next()
{
    const QString title = m_parts.state.identity.Brand.isEmpty() ? windowTitle() : m_parts.state.identity.Brand;
    // A box without a selected entry gives an empty text. Past these two checks both indexes are
    // at least 0, so only their upper bound is tested below.
    if (m_playback->currentText().isEmpty())
    {
        QMessageBox::information(this, title, QStringLiteral("Please select an audio playback device."));
        return;
    }
    if (m_recording->currentText().isEmpty())
    {
        QMessageBox::information(this, title, QStringLiteral("Please select an audio recording device."));
        return;
    }
    const int playback = m_playback->currentIndex();
    const int recording = m_recording->currentIndex();
    // Stored before the mixer is tried, so the choice is kept even when opening fails and the
    // wizard stays on page 1.
    AudioTuning::storeDeviceChoice(m_parts.state.store, m_parts.state.settings, m_playback->currentText(), playback,
                                   m_recording->currentText(), recording);
    if (m_parts.mixer)
    {
        const MixerDevice device{playback < m_outputs.size() ? QString::fromUtf8(m_outputs[playback].name) : QString(),
                                 recording < m_inputs.size() ? QString::fromUtf8(m_inputs[recording].name) : QString()};
        // A failure returns before devicesChosen, the timer and the page change, so the user can
        // pick another device and press Next again.
        if (!m_parts.mixer->openMixerDevice(device))
        {
            // The error text is the wizard's buffer, as the last multimedia error left it.
            showFailure(AudioTuning::mixerFailure(m_errorText));
            return;
        }
        // The levels the program keeps go to the devices just chosen.
        m_parts.mixer->sliderChanged(SoundMixer::speakerSlider, m_parts.state.settings.SpkLevel);
        m_parts.mixer->sliderChanged(SoundMixer::microphoneSlider, m_parts.state.settings.MicLevel);
    }
    if (m_parts.devicesChosen)
        m_parts.devicesChosen();
    // The timer first fires after a whole interval, so the first sound is played directly and the
    // user hears it on entering the page.
    m_speakerTest.start();
    playSpeakerTest();
    showPage(2);
}

void AudioWizard::playSpeakerTest()
{
    const QString file = QDir(SoundPlayer::wavFolder()).filePath(QString::fromLatin1(AudioTuning::speakerTestFile));
    // Checked before each sound, since the device can be unplugged between two ticks. The timer is
    // stopped so that the same failure does not come back at every interval.
    if (!chosenOutputPresent())
    {
        m_speakerTest.stop();
        m_errorText = outputGoneText();
        showFailure(AudioTuning::testSoundFailure(file, m_errorText, true));
        return;
    }
    QString error;
    // Here the timer keeps running: the device is present, so the next tick tries again.
    if (!m_parts.player.playPath(file, &error))
    {
        m_errorText = error;
        showFailure(AudioTuning::testSoundFailure(file, m_errorText, false));
    }
}

// Asks the system again and does not use m_outputs, which is only as fresh as the last filling of
// page 1. The stored name is compared with the device's description.
bool AudioWizard::chosenOutputPresent() const
{
    const QString chosen = m_parts.state.settings.AudioPlaybackName;
    const QList<SoundDevice> outputs = listSoundDevices().outputs;
    return std::any_of(outputs.cbegin(), outputs.cend(),
                       [&](const SoundDevice &device) { return device.description == chosen; });
}

// The timer stops before the player, so no new test sound is due. The test button always starts at
// recording when page 3 is entered from here.
void AudioWizard::page2Next()
{
    m_speakerTest.stop();
    m_parts.player.stop();
    showPage(3);
    setTestStep(AudioTuning::TestStep::StartRecording);
}

void AudioWizard::page2Back()
{
    m_speakerTest.stop();
    m_parts.player.stop();
    // Picks up devices plugged in or removed since. With false, a lack of inputs is not checked
    // for, so going back is not held up.
    fillDeviceLists(false);
    showPage(1);
}

// Restarts the speaker test as page1Next does, but the devices are already chosen and the mixer is
// not opened again.
void AudioWizard::page3Back()
{
    stopRecordingTest();
    m_speakerTest.start();
    playSpeakerTest();
    showPage(2);
}

void AudioWizard::finish()
{
    stopRecordingTest();
    showPage(0);
    // Stored before end(), so whoever receives ended already finds the wizard marked as done.
    // Closing by the picture skips this step.
    AudioTuning::storeWizardDone(m_parts.state.store, m_parts.state.settings);
    end(Ending::Finished);
}

void AudioWizard::closeByPicture()
{
    stopRecordingTest();
    m_speakerTest.stop();
    m_parts.player.stop();
    end(Ending::Closed);
}

// The guard makes ended go out at most once, whichever way the wizard closes. m_ended is never
// reset, so one object serves one run.
void AudioWizard::end(Ending ending)
{
    if (m_ended)
        return;
    m_ended = true;
    m_speakerTest.stop();
    hide();
    // The owner must still exist at this point, as the plain pointer does not notice its deletion.
    if (m_owner)
        m_owner->setEnabled(true);
    emit ended(ending);
}

void AudioWizard::stopRecordingTest()
{
    m_recorder->stop();
    // Stops the player only if it holds the test recording; another sound of the program plays on.
    if (m_parts.player.currentFile() == recordingPath())
        m_parts.player.stop();
}

// One button drives the whole test: m_testStep says what this click does, and AudioTuning::next
// gives the step for the click after it.
void AudioWizard::testButtonClicked()
{
    using AudioTuning::TestStep;
    const TestStep step = m_testStep;
    const QString path = recordingPath();
    QString error;
    switch (step)
    {
    case TestStep::StartRecording:
        // The previous recording goes first, so if the start fails no old take is left to be
        // played as the new one.
        QFile::remove(path);
        setTestStep(AudioTuning::next(step));
        if (!m_recorder->start(TestRecorder::inputNamed(m_parts.state.settings.AudioRecordingName,
                                                        m_parts.state.settings.AudioRecordingId),
                               path, &error))
        {
            m_errorText = error;
            showFailure(AudioTuning::recordingFailure(error));
        }
        return;
    case TestStep::StopRecording:
        m_recorder->stop();
        break;
    case TestStep::PlayRecorded:
        // The step moves on before playing starts. Set afterwards, it could overwrite the return
        // to StartRecording that onCueFinished makes when the recording ends.
        setTestStep(AudioTuning::next(step));
        if (!chosenOutputPresent())
            error = outputGoneText();
        // A missing device has already filled error, so playPath is not called and the one failure
        // report below covers both cases.
        if (!error.isEmpty() || !m_parts.player.playPath(path, &error))
        {
            m_errorText = error;
            showFailure(AudioTuning::playbackFailure(error));
        }
        return;
    case TestStep::StopRecorded:
        // The player lets go of the recording before the file is deleted.
        m_parts.player.stop();
        QFile::remove(path);
        break;
    }
    // Reached only by the two stopping steps; the starting ones moved on by themselves and
    // returned.
    setTestStep(AudioTuning::next(step));
}

void AudioWizard::setTestStep(AudioTuning::TestStep step)
{
    m_testStep = step;
    m_test->setText(AudioTuning::caption(step));
}

// A cue that was stopped before its end is ignored, as the click that stopped it sets the step
// itself. Other files' cues are ignored too, since the player is shared.
void AudioWizard::onCueFinished(const QString &path, bool completed)
{
    // The recording played to its end: the test starts over.
    if (!completed || path != recordingPath() || m_ended)
        return;
    QFile::remove(path);
    setTestStep(AudioTuning::TestStep::StartRecording);
}

// Deals with the speaker test sound only. The slash in the comparison makes the whole file name
// match, not just the end of a longer one.
void AudioWizard::onCueFailed(const QString &path, const QString &reason)
{
    if (m_ended || !path.endsWith(u'/' + QString::fromLatin1(AudioTuning::speakerTestFile)))
        return;
    m_errorText = reason;
    // A speaker that could not be opened or has gone cannot take the test
    // sound again: the test stops, as when it is missing from the list.
    const bool outputNotSet = reason == CueOutput::openFailedText() || reason == CueOutput::goneText();
    if (outputNotSet)
        m_speakerTest.stop();
    showFailure(AudioTuning::testSoundFailure(path, reason, outputNotSet));
}

// Each failure is logged, but a notice is queued only if none is pending: a sound failing at every
// tick behind an open notice adds log lines, not windows.
void AudioWizard::showFailure(const AudioTuning::Failure &failure)
{
    m_parts.state.log.WriteLog(failure.logLine);
    // One notice at a time, and never from inside the timer's own slot: it
    // waits for its answer in a loop of its own.
    if (m_messageShown)
        return;
    // Set when the notice is queued, not when it opens, so a second failure in between does not
    // queue another. It is cleared only after the user has answered.
    m_messageShown = true;
    // The message is copied into the call because failure is gone by the time it runs. With the
    // wizard as context, the call is dropped if the wizard is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, message = failure.message] {
            ShowMessage(message, this, true, QStringLiteral("Ok"));
            m_messageShown = false;
        },
        Qt::QueuedConnection);
}
