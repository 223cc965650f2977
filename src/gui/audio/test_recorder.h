#pragma once

#include <QAudioDevice>
#include <QFile>
#include <QObject>
#include <QString>

class QAudioSource;
class QIODevice;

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
    bool start(const QAudioDevice &input, const QString &path, QString *error);
    // Stops and writes the wave header; nothing when not recording.
    void stop();
    bool isRecording() const { return m_source != nullptr; }

    // The input the settings name: by description, else by list index; null
    // when there is none.
    static QAudioDevice inputNamed(const QString &name, const QString &index);

private:
    void writeHeader();
    void take(QIODevice *sound);

    QAudioSource *m_source = nullptr;
    QIODevice *m_sound = nullptr; // the source's, while it records
    QFile m_file;
    qint64 m_dataBytes = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
};
