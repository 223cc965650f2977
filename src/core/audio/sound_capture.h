#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

#include "core/audio/mixer.h"

// What a microphone of the sound server hears, as 16-bit PCM (signed,
// little-endian) of the rate and channels asked for; the server converts from
// the device's own format. One connection and one record stream on a thread of
// libpulse's own, made by start() and gone after stop(): nothing of it stays
// while it does not record.
//
// The server's thread keeps what it hears under its lock and tells this object
// through a queued call, so nothing of it is called after it is gone.
class SoundCapture final : public QObject
{
    Q_OBJECT
public:
    explicit SoundCapture(QObject *parent = nullptr);
    ~SoundCapture() override;
    Q_DISABLE_COPY_MOVE(SoundCapture)

    // Records from the source named `sourceName`, once the server has made the
    // stream (waiting at most waitMs for it). False when it cannot; nothing is
    // left running then.
    bool start(const QByteArray &sourceName, int sampleRate, int channels, int waitMs = defaultMixerWaitMs);
    // Stops at once; what was heard before stays for take().
    void stop();
    bool isRecording() const;
    // What has been heard since the last take().
    QByteArray take();

    // The name the server's thread carries.
    static constexpr const char *threadName = "kalimbara-mic";

signals:
    // There is sound to take; never after stop().
    void heard();

private:
    struct Pulse;

    std::unique_ptr<Pulse> m_pulse;
    QByteArray m_kept; // heard before the last stop(), not yet taken
};
