/*
 * Records a chosen input into a wave file as 16 kHz mono 16-bit sound. start() writes a header for
 * zero bytes of sound to hold its place, then the source's readyRead signal brings the sound to
 * take(), which appends it and counts the bytes. stop() fetches what is left, ends the source and
 * writes the header again with the final count.
 */
#include "gui/audio/test_recorder.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>

#include "gui/audio/chosen_device.h"

namespace
{
    constexpr int headerBytes = 44;
}

TestRecorder::TestRecorder(QObject *parent) : QObject(parent)
{
}

TestRecorder::~TestRecorder()
{
    stop();
}

QAudioDevice TestRecorder::inputNamed(const QString &name, const QString &index)
{
    return chosenDevice(QMediaDevices::audioInputs(), name, index);
}

bool TestRecorder::start(const QAudioDevice &input, const QString &path, QString *error)
{
    stop();
    if (input.isNull())
    {
        *error = QStringLiteral("There is no recording device");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format))
    {
        *error = QStringLiteral("The recording device takes no 16-bit sound");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        *error = m_file.errorString();
        return false;
    }
    m_sampleRate = format.sampleRate();
    m_channels = format.channelCount();
    m_dataBytes = 0;
    writeHeader();
    m_source = new QAudioSource(input, format, this);
    QIODevice *sound = m_source->start();
    m_sound = sound;
    if (sound)
    {
        // What the device has heard goes to the file as it comes.
        connect(sound, &QIODevice::readyRead, this, [this, sound] { take(sound); });
    }
    // The source exists by now, so stop() can undo it and close the file.
    if (!sound || m_source->error() != QAudio::NoError)
    {
        *error = QStringLiteral("The recording device did not start");
        stop();
        return false;
    }
    return true;
}

void TestRecorder::stop()
{
    if (!m_source)
        return;
    // Sound still waiting in the source is read before the source goes, or the end of the
    // recording would be lost.
    if (m_sound)
        take(m_sound);
    m_sound = nullptr;
    m_source->stop();
    delete m_source;
    m_source = nullptr;
    writeHeader();
    m_file.close();
}

void TestRecorder::take(QIODevice *sound)
{
    const QByteArray heard = sound->readAll();
    if (!heard.isEmpty() && m_file.write(heard) > 0)
        m_dataBytes += heard.size();
}

void TestRecorder::writeHeader()
{
    char header[headerBytes] = {};
    const auto put32 = [&](int at, quint32 value) { qToLittleEndian<quint32>(value, header + at); };
    const auto put16 = [&](int at, quint16 value) { qToLittleEndian<quint16>(value, header + at); };
    memcpy(header, "RIFF", 4);
    put32(4, quint32(36 + m_dataBytes));
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, quint16(m_channels));
    put32(24, quint32(m_sampleRate));
    // Bytes per second: 16000 * 1 * 2 = 32000. One second of sound therefore gives a data size of
    // 32000 and a RIFF size of 36 + 32000 = 32036.
    put32(28, quint32(m_sampleRate * m_channels * 2));
    put16(32, quint16(m_channels * 2));
    put16(34, 16);
    memcpy(header + 36, "data", 4);
    put32(40, quint32(m_dataBytes));
    // On the first call the file is empty and writing the header leaves the position at 44, where
    // the sound begins. On later calls the position goes back to the end of the sound.
    const qint64 end = m_file.pos();
    m_file.seek(0);
    m_file.write(header, headerBytes);
    if (end > headerBytes)
        m_file.seek(end);
}
