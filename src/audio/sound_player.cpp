/*
 * Plays one wave file at a time and tells by signals how it went. PlayFile() ends any earlier cue,
 * reads the file, picks a device and starts a sink; a timer then watches for the end. Each way out
 * of a playing cue, apart from destruction, goes through release(), and problems go on to fail(),
 * which logs and emits. A non-null m_sink is what counts as playing, and m_started records whether
 * the cue was announced.
 */
#include "audio/sound_player.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>
#include <utility>

#include "foundation/diagnostic_log.h"
#include "foundation/settings.h"

namespace {

// How often the end of a cue is looked for, and how long past its length a
// stalled server may hold it before it counts as ended.
constexpr int PollMs = 20;
constexpr qint64 StallAllowanceMs = 3000;

// Reads byte by byte in effect, so p need not be aligned; the caller must have checked that two
// bytes are there.
quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// An underrun gives no text because it is not treated as a failure; both callers filter it out
// first.
QString sinkErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("The playback device could not be opened");
    case QAudio::IOError:
        return QStringLiteral("The playback device failed while playing");
    case QAudio::FatalError:
        return QStringLiteral("The playback device is no longer available");
    case QAudio::UnderrunError:
    case QAudio::NoError:
        break;
    }
    return {};
}

} // namespace

SoundPlayer::SoundPlayer(const DiagnosticLog &log, const Settings &settings, QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings)
{
}

SoundPlayer::~SoundPlayer()
{
    // Does not go through release(), so a cue cut off by destruction emits no cueFinished.
    // Disconnecting first keeps stop() from calling back into this object.
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        delete m_sink;
    }
}

QString SoundPlayer::wavFolder()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/wav");
    if (QFileInfo(beside).isDir())
        return beside;
    return QStringLiteral(KALIMBARA_DATADIR "/wav");
}

QAudioDevice SoundPlayer::playbackDevice(const Settings &settings)
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // The name wins over the number, as positions shift when devices come and go. A name that
    // matches no output falls through to the number, then to the default.
    if (!settings.AudioPlaybackName.isEmpty()) {
        for (const QAudioDevice &device : outputs)
            if (device.description() == settings.AudioPlaybackName)
                return device;
    }
    bool isNumber = false;
    const int index = settings.AudioPlaybackId.trimmed().toInt(&isNumber);
    if (isNumber && index >= 0 && index < outputs.size())
        return outputs.at(index);
    // Devices come and go on a desktop; a stale choice should not silence the
    // cues while a default output exists.
    return QMediaDevices::defaultAudioOutput();
}

// Walks the chunks until the sound data is found. On failure *error is set and *out stays
// untouched; on success *error is cleared.
bool SoundPlayer::readWave(const QString &path, Pcm *out, QString *error)
{
    Pcm pcm;
    auto failWith = [&](const char *text) {
        *error = QString::fromLatin1(text);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith("");
    const QByteArray bytes = file.readAll();
    const char *data = bytes.constData();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return failWith("Not a RIFF wave file");

    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = le32(data + at + 4);
        const qsizetype body = at + 8;
        // A chunk may claim more than the file holds: a size of 1000 with 400 bytes left gives
        // 400.
        const qsizetype available = qMin(size, bytes.size() - body);
        if (id == "fmt ") {
            // The fields read below end at byte 16 of the chunk, so this check keeps those reads
            // inside the file's bytes.
            if (available < 16)
                return failWith("The wave format chunk is too short");
            const quint16 tag = le16(data + body);
            pcm.channels = le16(data + body + 2);
            pcm.sampleRate = int(le32(data + body + 4));
            pcm.bitsPerSample = le16(data + body + 14);
            if (tag != 1 && tag != 0xFFFE)
                return failWith("The wave file is not PCM");
            if (pcm.channels < 1 || pcm.channels > 2 || pcm.sampleRate <= 0
                || (pcm.bitsPerSample != 8 && pcm.bitsPerSample != 16))
                return failWith("The wave format is not supported");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return failWith("The wave data comes before its format");
            // Stereo at 16 bits gives 4 bytes a frame, so 1003 available bytes are cut to 1000.
            const int frame = pcm.channels * pcm.bitsPerSample / 8;
            // A cut-off file still plays its whole frames.
            pcm.samples = bytes.mid(body, available - available % frame);
            if (pcm.samples.isEmpty())
                return failWith("The wave file holds no sound");
            error->clear();
            *out = std::move(pcm);
            return true;
        }
        // Chunks start at even offsets: a body at 20 with size 5 is followed by one pad byte, so
        // the next header is at 26.
        at = body + size + (size & 1);
    }
    return failWith("The wave file has no sound data");
}

void SoundPlayer::PlayFile(const QString &name)
{
    // Comes before anything can fail, so even a missing file silences the cue that was playing.
    release(false);

    const QString path = QDir(wavFolder()).filePath(name);
    QString error;
    Pcm pcm;
    if (!readWave(path, &pcm, &error)) {
        fail(path, error);
        return;
    }
    const QAudioDevice device = playbackDevice(m_settings);
    if (device.isNull()) {
        fail(path, QStringLiteral("There is no playback device"));
        return;
    }

    QAudioFormat format;
    format.setSampleRate(pcm.sampleRate);
    format.setChannelCount(pcm.channels);
    format.setSampleFormat(pcm.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);

    m_sink = new QAudioSink(device, format, this);
    // The whole cue in the server's buffer at once: fed in small pieces, the
    // stream underruns on some servers and stalls for a second or more.
    m_sink->setBufferSize(qMin<qsizetype>(pcm.samples.size(), 4 * 1024 * 1024));
    // The sink reads from this buffer while it plays; as the sink's child it lives exactly as
    // long.
    auto *buffer = new QBuffer(m_sink);
    buffer->setData(pcm.samples);
    buffer->open(QIODevice::ReadOnly);
    m_currentFile = path;
    // One second of 44100 Hz stereo at 16 bits is 176400 bytes, which gives 1000000. The product
    // needs 64 bits.
    m_durationUs = qint64(pcm.samples.size()) * 1000000
                   / (qint64(pcm.sampleRate) * pcm.channels * (pcm.bitsPerSample / 8));
    m_clock.start();
    connect(m_sink, &QAudioSink::stateChanged, this, &SoundPlayer::onSinkStateChanged);
    // The sink goes idle when its data is handed over, not when it is heard;
    // the server's play clock tells the real end.
    auto *poll = new QTimer(m_sink);
    connect(poll, &QTimer::timeout, this, &SoundPlayer::checkPlayedToEnd);
    poll->start(PollMs);
    m_sink->start(buffer);
    // start() can report a failure through onSinkStateChanged() before it returns, which has then
    // released the sink and reported it; hence the null checks here and below.
    if (m_sink && m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError) {
        const QString reason = sinkErrorText(m_sink->error());
        release(false);
        fail(path, reason);
        return;
    }
    if (m_sink) {
        m_started = true;
        emit cueStarted(path);
    }
}

void SoundPlayer::stop()
{
    release(false);
}

bool SoundPlayer::isPlaying() const
{
    // Idle only means all data has gone to the server; it is still heard.
    return m_sink != nullptr;
}

void SoundPlayer::onSinkStateChanged()
{
    if (!m_sink)
        return;
    const QAudio::State state = m_sink->state();
    const QAudio::Error error = m_sink->error();
    if (state == QAudio::StoppedState && error != QAudio::NoError && error != QAudio::UnderrunError) {
        // Copied first because release() empties m_currentFile. Releasing before fail() means a
        // slot on cueFailed already finds nothing playing.
        const QString path = m_currentFile;
        release(false);
        fail(path, sinkErrorText(error));
    }
}

void SoundPlayer::checkPlayedToEnd()
{
    if (!m_sink)
        return;
    // A one-second cue ends once 1000000 microseconds are processed, or after more than 4000 ms on
    // the clock if the server stalls.
    if (m_sink->processedUSecs() >= m_durationUs || m_clock.elapsed() > m_durationUs / 1000 + StallAllowanceMs)
        release(true);
}

void SoundPlayer::release(bool completed)
{
    if (!m_sink)
        return;
    QAudioSink *sink = m_sink;
    // Cleared before stop() and the signal below, so code they reach sees no cue and a nested
    // release() does nothing.
    m_sink = nullptr;
    sink->disconnect(this);
    sink->stop();
    // May be inside the sink's own signal: delete it later.
    sink->deleteLater();
    const QString path = std::exchange(m_currentFile, QString());
    // A sink that failed while starting was never announced.
    if (std::exchange(m_started, false))
        emit cueFinished(path, completed);
}

void SoundPlayer::fail(const QString &path, const QString &reason)
{
    m_log.WriteLog(QStringLiteral("Dialer - Problem While Playing File (4030), ") + path + QStringLiteral(", ")
                   + reason.trimmed());
    emit cueFailed(path, reason);
}
