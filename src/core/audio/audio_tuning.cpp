/*
 * Supplies the wizard's captions, step order, stored choices and failure texts as functions that
 * keep no state between calls. The caller holds the current step and passes in the settings and
 * the store. A choice is written to the running settings first and stored from there, so both hold
 * the same text. A failure comes back as a detailed line for the log and a shorter message for the
 * user.
 */
#include "core/audio/audio_tuning.h"

#include "core/audio/mixer.h"
#include "core/foundation/settings_store.h"
#include "core/settings/setting_names.h"
#include "core/settings/settings.h"

namespace AudioTuning
{
    namespace
    {
        struct StepCaption
        {
            TestStep step;
            const char *caption;
        };
        // Each step needs a row here; one without a row would get an empty caption, with no
        // compile error. The ampersand marks the shortcut key.
        constexpr StepCaption captions[] = {
            {TestStep::StartRecording, "&Start Recording"},
            {TestStep::StopRecording, "&Stop Recording"},
            {TestStep::PlayRecorded, "&Play Recorded"},
            {TestStep::StopRecorded, "&Stop Recorded"},
        };

        // Puts every value under the one sound group, so callers pass just the setting's name.
        void store(SettingsStore &store, const char *name, const QString &value)
        {
            store.WriteSetting(QString::fromLatin1(SettingName::soundGroup), QString::fromLatin1(name), value);
        }
    }

    QString caption(TestStep step)
    {
        for (const StepCaption &entry : captions)
            if (entry.step == step)
                return QString::fromLatin1(entry.caption);
        return {};
    }


    // The steps form a ring: start, stop, play, stop, then start again.
    TestStep next(TestStep step)
    {
        switch (step)
        {
        case TestStep::StartRecording:
            return TestStep::StopRecording;
        case TestStep::StopRecording:
            return TestStep::PlayRecorded;
        case TestStep::PlayRecorded:
            return TestStep::StopRecorded;
        case TestStep::StopRecorded:
            // The last step leaves the switch and shares the return below, which also catches a
            // value outside the enum. Without a default case the compiler can warn about a step
            // that is added but not handled.
            break;
        }
        return TestStep::StartRecording;
    }

    // Positions are kept as decimal text, so 2 is stored as "2" and -1 as "-1". The name is stored
    // beside the position.
    void storeDeviceChoice(SettingsStore &settingsStore, Settings &settings, const QString &playbackName,
                           int playbackPosition, const QString &recordingName, int recordingPosition)
    {
        settings.AudioPlaybackName = playbackName;
        settings.AudioPlaybackId = QString::number(playbackPosition);
        settings.AudioRecordingName = recordingName;
        settings.AudioRecordingId = QString::number(recordingPosition);
        store(settingsStore, SettingName::audioPlaybackName, settings.AudioPlaybackName);
        store(settingsStore, SettingName::audioPlaybackId, settings.AudioPlaybackId);
        store(settingsStore, SettingName::audioRecordingName, settings.AudioRecordingName);
        store(settingsStore, SettingName::audioRecordingId, settings.AudioRecordingId);
    }

    void storeWizardDone(SettingsStore &settingsStore, Settings &settings)
    {
        // The running settings change too, so the choice holds without reading the store again.
        settings.AudioWizard = QStringLiteral("NO");
        store(settingsStore, SettingName::audioWizard, settings.AudioWizard);
    }

    QString recordingFilePath(const QString &dataFolder, const QString &brand)
    {
        // The separator is added here: "/data" and "Brand" give "/data/Brandtest.wav".
        return dataFolder + u'/' + brand + QStringLiteral("test.wav");
    }

    Failure mixerFailure(const QString &errorText)
    {
        // Both texts come from the mixer code, so the wizard and the mixer's start report this
        // failure in the same words.
        return {mixerFailureLogLine(errorText), mixerFailureMessage()};
    }

    Failure recordingFailure(const QString &errorText)
    {
        // The device's own error text goes to the log line and stays out of the message. It is
        // trimmed so that a trailing line break cannot split the log entry.
        return {QStringLiteral("Audio Wizard-Problem While Recording. (4026), ") + errorText.trimmed(),
                QStringLiteral("Problem while recording (4026)")};
    }

    Failure playbackFailure(const QString &errorText)
    {
        return {QStringLiteral("Audio Wizard - Problem While Playing Recorded File. (4027), ") + errorText.trimmed(),
                QStringLiteral("Problem while playing (4027)")};
    }

    Failure testSoundFailure(const QString &file, const QString &errorText, bool outputNotSet)
    {
        // The flag changes the message alone; the log line is the same in both cases and names the
        // file.
        return {QStringLiteral("Audio Wizard - Problem While Playing File (4028), ") + file + QStringLiteral(", ")
                    + errorText.trimmed(),
                outputNotSet ? QStringLiteral("Problem while playing (4028)")
                             : QStringLiteral("Some problem while playing (4028).")};
    }

    QString noMicrophoneMessage()
    {
        return QStringLiteral("No microphone was found. Calls will have no sound from this computer until one is "
                              "connected; the Audio Wizard can then tune it.");
    }
}
