#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "core/audio/audio_tuning.h"
#include "core/audio/mixer.h"

class ProgramState;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class SoundMixer;
class SoundPlayer;
class TestRecorder;
class WindowChrome;

// The audio tuning wizard (frmAudioWizard): the devices on page 1, the speaker
// test on page 2, the microphone test on page 3. A window of its own: its
// owner (the main window) is disabled while it is shown, so it is not the
// owner's child, which would be disabled with it.
class AudioWizard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioWizard)

public:
    struct Parts
    {
        ProgramState &state;
        SoundMixer *mixer = nullptr;     // the program's mixer; the device page opens it on the choice
        SoundPlayer &player;             // the program's one output for its own sounds
        std::function<void()> devicesChosen{}; // the choice reaches the calls
        std::function<void()> levelsChanged{}; // the main window's sliders follow
    };

    enum class Ending
    {
        Finished, // AUDIO_WIZARD stored
        Closed,   // by the close picture
    };

    explicit AudioWizard(Parts parts);
    ~AudioWizard() override;

    // Shown centred on the screen (the first run) or over the owner (the
    // shortcut); the owner is disabled until the wizard ends. False, with the
    // no-microphone notice given over the owner, when the system has no input
    // device at all: the wizard is not shown.
    bool present(QWidget *owner, bool fromMainWindow);

    int page() const; // 1 to 3, 0 once ended
    QComboBox *recordingList() const { return m_recording; }
    QComboBox *playbackList() const { return m_playback; }
    QPushButton *nextButton(int page) const { return m_next[size_t(page - 1)]; }
    QPushButton *backButton(int page) const { return m_back[size_t(page - 1)]; }
    QPushButton *testButton() const { return m_test; }
    QSlider *levelSlider(int index) const { return m_sliders[size_t(index)]; }
    WindowChrome *chrome() const { return m_chrome; }
    QString recordingPath() const;
    bool speakerTestRunning() const { return m_speakerTest.isActive(); }
    // Tests wait less than the 8 s between test sounds.
    void setSpeakerTestInterval(int ms) { m_speakerTest.setInterval(ms); }

signals:
    void ended(AudioWizard::Ending ending);

protected:
    void changeEvent(QEvent *event) override;
    // Closed by the window manager (Alt+F4): as by the close picture.
    void closeEvent(QCloseEvent *event) override;

private:
    void setTestStep(AudioTuning::TestStep step);
    void buildPage1();
    void buildPage2();
    void buildPage3();
    void showPage(int page);
    bool fillDeviceLists(bool checkNoInput);
    void putLevels();

    void page1Next();
    void page2Next();
    void page2Back();
    void page3Back();
    void finish();
    void closeByPicture();
    void end(Ending ending);

    void playSpeakerTest();
    void testButtonClicked();
    void onCueFinished(const QString &path, bool completed);
    void onCueFailed(const QString &path, const QString &reason);
    void stopRecordingTest();
    void showFailure(const AudioTuning::Failure &failure);
    bool chosenOutputPresent() const;

    Parts m_parts;
    WindowChrome *m_chrome = nullptr;
    QWidget *m_owner = nullptr;
    QObject *m_ownerActivation = nullptr; // ActivationPassedOn, once an owner is known
    bool m_ended = false;
    std::array<QWidget *, 3> m_pages{};
    QComboBox *m_recording = nullptr;
    QComboBox *m_playback = nullptr;
    QList<SoundDevice> m_inputs;
    QList<SoundDevice> m_outputs;
    std::array<QPushButton *, 3> m_next{};
    std::array<QPushButton *, 3> m_back{}; // none on page 1
    QPushButton *m_test = nullptr;
    // What the test button does next; its caption says so.
    AudioTuning::TestStep m_testStep = AudioTuning::TestStep::StartRecording;
    std::array<QSlider *, 2> m_sliders{};
    QTimer m_speakerTest; // timerspk
    TestRecorder *m_recorder = nullptr;
    QString m_errorText; // the last multimedia error's text
    bool m_messageShown = false;
};
