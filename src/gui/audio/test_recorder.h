#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <optional>

#include "core/audio/mixer.h"

class SoundCapture;

// The microphone test's recording: what the chosen input hears, into a wave
// file (16-bit PCM), until stopped. The file is complete once stop() returns.
class TestRecorder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestRecorder)

public:
    explicit TestRecorder(QObject *parent = nullptr);
    ~TestRecorder() override;

    // Creates the file afresh (an older one is replaced) and starts. False
    // with the reason when the device or the file cannot be used; nothing is
    // left running then.
    bool start(const std::optional<SoundDevice> &input, const QString &path, QString *error);
    // Stops and writes the wave header; nothing when not recording.
    void stop();
    bool isRecording() const { return m_recording; }

    // The input the settings name: by description, else by list index; none
    // when there is no such input.
    static std::optional<SoundDevice> inputNamed(const QString &name, const QString &index);

private:
    void writeHeader();
    void take();

    SoundCapture *m_capture = nullptr; // a child
    bool m_recording = false;
    QFile m_file;
    qint64 m_dataBytes = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
};
