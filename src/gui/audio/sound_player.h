#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class CueOutput;
class DiagnosticLog;
struct Settings;

// The short local cues (key tones, ring, hang-up). They never go into a call.
// One cue at a time: each PlayFile stops the one before, so quick keys cut
// each other's tones and the repeated ring starts again from its beginning.
// The sound goes through one connection to the sound server kept for the
// player's life (CueOutput); while no cue plays, nothing runs for it. The
// cues play on the output the settings name: by description, else by list
// index, else the system default.
class SoundPlayer final : public QObject
{
    Q_OBJECT
public:
    SoundPlayer(const DiagnosticLog &log, const Settings &settings, QObject *parent = nullptr);
    ~SoundPlayer() override;
    Q_DISABLE_COPY_MOVE(SoundPlayer)

    // Returns at once; the cue plays on. `name` is a file of the "wav" folder,
    // e.g. "Hangup.wav". A cue that cannot play writes the 4030 line and is
    // silent.
    void PlayFile(const QString &name);
    // Any wave file, by its full path, on the same output; false with the
    // reason when it cannot start. Writes no log line: the caller has its own.
    bool playPath(const QString &path, QString *error);
    // Stops the cue that is playing, if any, without a log line.
    void stop();

    bool isPlaying() const;
    // The full path of the cue playing, empty when none.
    QString currentFile() const { return m_currentFile; }

    // Beside the program first (the build tree), then the installed data.
    static QString wavFolder();

    struct Pcm
    {
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        QByteArray samples;
    };
    // Reads a RIFF wave file of 8- or 16-bit PCM. On failure `error` says why
    // (empty when the file cannot be opened at all).
    static bool readWave(const QString &path, Pcm *pcm, QString *error);

signals:
    void cueStarted(const QString &path);
    // When the cue ends on its own or is cut; `completed` is false when cut.
    void cueFinished(const QString &path, bool completed);
    // After the 4030 line: the file's full path and the reason.
    void cueFailed(const QString &path, const QString &reason);

private:
    void fail(const QString &path, const QString &reason);
    bool start(const QString &path, QString *error);
    void onCueEnded(quint64 cue);
    void onCueFailed(quint64 cue, const QString &reason);
    void release(bool completed);

    const DiagnosticLog &m_log;
    const Settings &m_settings;
    CueOutput *m_output = nullptr; // a child
    // The output's number for the cue playing, 0 when none.
    quint64 m_cue = 0;
    QString m_currentFile;
    bool m_logFailure = false; // the cue playing is a PlayFile cue
};
