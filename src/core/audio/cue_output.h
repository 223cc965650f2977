#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// The sound server's side of the short local cues: one connection to the
// server (libpulse, on a thread of its own), made at the first cue and kept
// for this object's life, and one stream at a time on it.
//
// Not a QAudioSink: Qt 6.4's PulseAudio sink hands itself to libpulse
// callbacks (a drain it starts on an underflow) that can still run on the
// server's thread after the sink is stopped and deleted, and it reads its
// source device from that thread; a sink deleted for each cue, cut every few
// tens of milliseconds, leaves such a callback pointing at freed memory.
//
// Each cue gets a stream of its own format on the chosen sink, looked up on the
// server's thread as the cue starts (so a change of device takes effect on the
// next cue, and the caller never waits for the server); the server converts it
// to the device's format. A new cue removes the stream before it
// at once, so the cut is immediate and two cues never play together. A cue
// that is heard to its end removes its stream too: while no cue plays there is
// no stream on the server, no timer and no wake-up here.
//
// Every callback the server's thread runs gets data that this object owns and
// frees only under the thread's lock or after the thread has stopped, and
// reaches this object only through queued calls: nothing of it can be called
// after it is gone.
class CueOutput final : public QObject
{
    Q_OBJECT
public:
    struct Format
    {
        int sampleRate = 0;
        int channels = 0;     // 1 or 2
        int bitsPerSample = 0; // 8 (unsigned) or 16 (signed, little-endian)
    };

    explicit CueOutput(QObject *parent = nullptr);
    ~CueOutput() override;
    Q_DISABLE_COPY_MOVE(CueOutput)

    // Starts `samples` on the speaker the settings name (`deviceName`, a
    // description, else `deviceId`, its position among the server's sinks;
    // else the server's default), cutting the cue before it. Returns the new
    // cue's number, or 0 with `error` set when the cue cannot even be handed to
    // the server; a later failure comes as `failed`.
    quint64 play(const QString &deviceName, const QString &deviceId, const Format &format, const QByteArray &samples,
                 QString *error);
    // Cuts the cue that plays, if any; no signal follows for it.
    void stop();

    // The name the server's thread carries, for a look at its wake-ups.
    static constexpr const char *threadName = "kalimbara-cues";

    // The reasons `failed` gives.
    static QString openFailedText();
    static QString playFailedText();
    static QString goneText();
    static QString noDeviceText(); // the server has no speaker at all

signals:
    // The cue has been heard to its end; its stream is gone from the server.
    void finished(quint64 cue);
    // The cue stopped on the server's side (it is then no longer current).
    void failed(quint64 cue, const QString &reason);

private:
    struct Pulse;

    void reportFinished(quint64 cue);
    void reportFailed(quint64 cue, const QString &reason);

    std::unique_ptr<Pulse> m_pulse;
    quint64 m_current = 0;
    quint64 m_lastCue = 0;
};
