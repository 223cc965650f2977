#pragma once

#include <QString>
#include <optional>

class SettingsStore;
struct Settings;

// The audio tuning wizard's rules that need no window: the test button's four
// steps, what the device page stores, where the test recording goes and the
// wizard's failure texts.
namespace AudioTuning
{
    // The speaker test sound plays again this often while its page is shown.
    inline constexpr int speakerTestIntervalMs = 8000;
    inline constexpr auto speakerTestFile = "audiotuning.wav";

    // The microphone test button: its caption is its state.
    enum class TestStep
    {
        StartRecording,
        StopRecording,
        PlayRecorded,
        StopRecorded,
    };
    QString caption(TestStep step);
    // The caption after a press, set whether or not the step worked.
    TestStep next(TestStep step);

    // The device page's choice, stored under SOUND_SETTINGS in the order
    // playback name, playback id, recording name, recording id, then copied
    // into the settings the program runs with.
    void storeDeviceChoice(SettingsStore &store, Settings &settings, const QString &playbackName, int playbackPosition,
                           const QString &recordingName, int recordingPosition);
    // Finish: the wizard is not shown at start any more.
    void storeWizardDone(SettingsStore &store, Settings &settings);

    // The test recording: in the per-user data folder (not a shared temporary
    // one), named after the brand.
    QString recordingFilePath(const QString &dataFolder, const QString &brand);

    struct Failure
    {
        QString logLine;
        QString message;
    };
    // The chosen playback device cannot be opened as a mixer (4020).
    Failure mixerFailure(const QString &errorText);
    // The recording device cannot be set up (4026).
    Failure recordingFailure(const QString &errorText);
    // The recording cannot be played on the playback device (4027).
    Failure playbackFailure(const QString &errorText);
    // The speaker test sound: its output cannot be set (the test stops), or
    // any other trouble (the test goes on) (4028).
    Failure testSoundFailure(const QString &file, const QString &errorText, bool outputNotSet);

    // Neither the first run nor the shortcut can tune a system without any
    // microphone: this is said instead.
    inline constexpr auto noSoundCardLogLine = "NO SOUND CARD...";
    QString noMicrophoneMessage();
}
