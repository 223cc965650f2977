/*
 * Records an input device into a 16-bit mono wave file. The header is written twice: at the start
 * to take up its 44 bytes with a data length of zero, and at the stop with the real length. In
 * between, sound is appended whenever the capture signals it, and m_dataBytes keeps the total the
 * final header needs.
 */
#include "gui/audio/test_recorder.h"

#include <QtEndian>

#include "core/audio/sound_capture.h"

namespace
{
    constexpr int headerBytes = 44;
    // A voice: 16 kHz, mono.
    constexpr int sampleRate = 16000;
    constexpr int channels = 1;
}

TestRecorder::TestRecorder(QObject *parent)
    : QObject(parent)
    , m_capture(new SoundCapture(this))
{
    // What the device has heard goes to the file as it comes.
    connect(m_capture, &SoundCapture::heard, this, &TestRecorder::take);
}

TestRecorder::~TestRecorder()
{
    stop();
}

std::optional<SoundDevice> TestRecorder::inputNamed(const QString &name, const QString &index)
{
    const QList<SoundDevice> inputs = listSoundDevices().inputs;
    const int position = chosenDevicePosition(inputs, name, index);
    if (position < 0)
        return std::nullopt;
    return inputs[position];
}

bool TestRecorder::start(const std::optional<SoundDevice> &input, const QString &path, QString *error)
{
    // A recording under way is completed first, since m_file is about to be given another name.
    stop();
    if (!input)
    {
        *error = QStringLiteral("There is no recording device");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        *error = m_file.errorString();
        return false;
    }
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_dataBytes = 0;
    writeHeader();
    // Set before the capture starts, because stop() does nothing without it and the failure path
    // below relies on stop() to close the file.
    m_recording = true;
    if (!m_capture->start(input->name, sampleRate, channels))
    {
        *error = QStringLiteral("The recording device did not start");
        stop();
        return false;
    }
    return true;
}

void TestRecorder::stop()
{
    if (!m_recording)
        return;
    // The order matters: the capture ends, take() fetches what it still holds, and then the header
    // is written with the final count while the file is open.
    m_recording = false;
    m_capture->stop();
    take();
    writeHeader();
    m_file.close();
}

void TestRecorder::take()
{
    const QByteArray heard = m_capture->take();
    // A signal that comes once the file is closed writes nothing.
    if (!heard.isEmpty() && m_file.isOpen() && m_file.write(heard) > 0)
        m_dataBytes += heard.size();
}

void TestRecorder::writeHeader()
{
    char header[headerBytes] = {};
    const auto put32 = [&](int at, quint32 value) { qToLittleEndian<quint32>(value, header + at); };
    const auto put16 = [&](int at, quint16 value) { qToLittleEndian<quint16>(value, header + at); };
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the sound. One second at
    // 16 kHz mono is 32000 bytes, giving 32036.
    put32(4, quint32(36 + m_dataBytes));
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, quint16(m_channels));
    put32(24, quint32(m_sampleRate));
    put32(28, quint32(m_sampleRate * m_channels * 2));
    put16(32, quint16(m_channels * 2));
    put16(34, 16);
    memcpy(header + 36, "data", 4);
    put32(40, quint32(m_dataBytes));
    // On the first call the position is 0 and writing leaves it at 44, where the sound begins;
    // later it is put back to the end.
    const qint64 end = m_file.pos();
    m_file.seek(0);
    m_file.write(header, headerBytes);
    if (end > headerBytes)
        m_file.seek(end);
}
