/*
 * Plays one wave file at a time: the file is read whole into memory, checked, and its samples
 * handed to the cue output, which answers with a number for that cue. That number is the shared
 * state: a nonzero m_cue means a cue is playing, and an end or failure reported for another number
 * is ignored. Starting, stopping, ending and failing all go through release(), so a cue that was
 * announced with cueStarted is closed by one cueFinished. PlayFile and playPath differ in who
 * writes the log line when something goes wrong.
 */
#include "gui/audio/sound_player.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <utility>

#include "core/audio/cue_output.h"
#include "core/foundation/diagnostic_log.h"
#include "core/foundation/paths.h"
#include "core/settings/settings.h"

namespace {

// Wave fields are little-endian; this reads them on a host of either byte order and at an
// unaligned address.
quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

} // namespace

SoundPlayer::SoundPlayer(const DiagnosticLog &log, const Settings &settings, QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_output(new CueOutput(this))
{
    connect(m_output, &CueOutput::finished, this, &SoundPlayer::onCueEnded);
    connect(m_output, &CueOutput::failed, this, &SoundPlayer::onCueFailed);
}

// The output is a child, but it is deleted here, ahead of QObject's own child cleanup, while this
// object's members still exist.
SoundPlayer::~SoundPlayer()
{
    // No signal from a player that is going away.
    m_output->disconnect(this);
    delete m_output;
}

QString SoundPlayer::wavFolder()
{
    return Paths::programDataPath(QStringLiteral("wav"));
}

// Walks the RIFF chunks, skipping unknown ones, and returns at the first "data" chunk; whatever
// follows it is not looked at.
bool SoundPlayer::readWave(const QString &path, Pcm *out, QString *error)
{
    // Filled locally and moved to *out on success, so a failed read leaves the caller's Pcm as it
    // was.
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
    // A chunk header is 8 bytes (id and size); the bound keeps le32 inside the buffer.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = le32(data + at + 4);
        const qsizetype body = at + 8;
        // The size is the file's own claim. With the body at 44 in a 1000-byte file, a claimed
        // 2000 gives 956.
        const qsizetype available = qMin(size, bytes.size() - body);
        if (id == "fmt ") {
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
            // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, so 1003 available bytes are cut
            // to 1000. The format check above keeps this from being zero.
            const int frame = pcm.channels * pcm.bitsPerSample / 8;
            // A cut-off file still plays its whole frames.
            pcm.samples = bytes.mid(body, available - available % frame);
            if (pcm.samples.isEmpty())
                return failWith("The wave file holds no sound");
            error->clear();
            *out = std::move(pcm);
            return true;
        }
        // Chunks are padded to an even length that the size does not count: a 5-byte body moves on
        // by 6.
        at = body + size + (size & 1);
    }
    return failWith("The wave file has no sound data");
}

void SoundPlayer::PlayFile(const QString &name)
{
    const QString path = QDir(wavFolder()).filePath(name);
    QString error;
    if (!start(path, &error))
    {
        fail(path, error);
        return;
    }
    // Set after start(), which clears the flag for both callers; from here a failure during
    // playback is logged as well.
    m_logFailure = true;
}

bool SoundPlayer::playPath(const QString &path, QString *error)
{
    return start(path, error);
}

bool SoundPlayer::start(const QString &path, QString *error)
{
    // The old cue is cut before the new file is read, so it stays cut even if that file turns out
    // to be unusable.
    release(false);
    Pcm pcm;
    if (!readWave(path, &pcm, error))
        return false;
    // The output looks the device up for every cue, so a change of device
    // takes effect on the next.
    const quint64 cue = m_output->play(m_settings.AudioPlaybackName, m_settings.AudioPlaybackId,
                                       {pcm.sampleRate, pcm.channels, pcm.bitsPerSample}, pcm.samples, error);
    if (cue == 0)
        return false;
    m_cue = cue;
    m_logFailure = false;
    m_currentFile = path;
    emit cueStarted(path);
    return true;
}

void SoundPlayer::stop()
{
    release(false);
}

bool SoundPlayer::isPlaying() const
{
    return m_cue != 0;
}

void SoundPlayer::onCueEnded(quint64 cue)
{
    // An end can arrive late: if cue 7 reports after cue 8 has started, cue 8 must play on.
    if (cue == m_cue)
        release(true);
}

void SoundPlayer::onCueFailed(quint64 cue, const QString &reason)
{
    if (cue != m_cue)
        return;
    // Copied first: release() empties m_currentFile, and a listener to its cueFinished may start
    // another cue, which changes the flag.
    const QString path = m_currentFile;
    const bool logFailure = m_logFailure;
    release(false);
    if (logFailure)
        fail(path, reason);
    else
        emit cueFailed(path, reason);
}

void SoundPlayer::release(bool completed)
{
    if (m_cue == 0)
        return;
    // Cleared before the output is stopped and listeners are told, so a report about this cue no
    // longer matches and isPlaying() is already false in cueFinished.
    m_cue = 0;
    // A cue that ended on its own has left the server already.
    if (!completed)
        m_output->stop();
    const QString path = std::exchange(m_currentFile, QString());
    emit cueFinished(path, completed);
}

void SoundPlayer::fail(const QString &path, const QString &reason)
{
    m_log.WriteLog(QStringLiteral("Dialer - Problem While Playing File (4030), ") + path + QStringLiteral(", ")
                   + reason.trimmed());
    emit cueFailed(path, reason);
}
