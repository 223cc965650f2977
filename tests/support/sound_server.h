#pragma once
// The test script's sound server seen from a test: its streams, devices of a
// test's own, and the power of a frequency in what was recorded.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cmath>
#include <functional>
#include <utility>

#include "core/audio/mixer.h"

namespace sound_server
{
    inline bool waitUntil(const std::function<bool()> &done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done())
        {
            if (clock.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Gently: a flood of pactl calls slows the server's clock.
            QThread::msleep(20);
        }
        return true;
    }

    inline QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(5000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    inline bool soundServerUp()
    {
        return !run(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty();
    }

    // The sink names of this process's streams on the sound server; other test
    // binaries may play at the same time, so streams are told apart by process id.
    inline QStringList ourStreamSinks()
    {
        QHash<QString, QString> sinkNames;
        const QString sinks = run(QStringLiteral("pactl"),
                                  {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        for (const QString &line : sinks.split(u'\n', Qt::SkipEmptyParts))
        {
            const QStringList fields = line.split(u'\t');
            if (fields.size() > 1)
                sinkNames.insert(fields[0], fields[1]);
        }
        const QString pidText = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
        QStringList result;
        const QString inputs = run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        static const QRegularExpression sinkLine(QStringLiteral("^\\s*Sink: (\\d+)"),
                                                 QRegularExpression::MultilineOption);
        for (const QString &block : inputs.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts))
        {
            if (!block.contains(pidText))
                continue;
            const auto match = sinkLine.match(block);
            result.append(match.hasMatch() ? sinkNames.value(match.captured(1)) : QString());
        }
        return result;
    }

    // The descriptions of the server's speakers (sinks), or of its sources,
    // in the server's order as pactl lists them; `monitors` picks the sources
    // that are a speaker's monitor, else those that are not.
    inline QStringList serverDeviceDescriptions(bool input, bool monitors = false)
    {
        const QString listing = run(QStringLiteral("pactl"), {QStringLiteral("list"), input ? QStringLiteral("sources")
                                                                                            : QStringLiteral("sinks")});
        static const QRegularExpression description(QStringLiteral("^\\s*Description: (.*)$"),
                                                    QRegularExpression::MultilineOption);
        static const QRegularExpression monitor(QStringLiteral("^\\s*Monitor of Sink: (?!n/a)"),
                                                QRegularExpression::MultilineOption);
        static const QRegularExpression blockStart(QStringLiteral("^(Source|Sink) #"),
                                                   QRegularExpression::MultilineOption);
        QStringList descriptions;
        for (const QString &block : listing.split(blockStart, Qt::SkipEmptyParts))
        {
            const QRegularExpressionMatch match = description.match(block);
            if (match.hasMatch() && (!input || monitor.match(block).hasMatch() == monitors))
                descriptions.append(match.captured(1).trimmed());
        }
        return descriptions;
    }

    inline double goertzelPower(const QByteArray &samples, int rate, double frequency)
    {
        const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
        const qsizetype count = samples.size() / 2;
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
        double previous = 0, beforePrevious = 0;
        for (qsizetype i = 0; i < count; ++i)
        {
            const double current = data[i] + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = current;
        }
        return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    }

    // Its position among the program's inputs (or outputs) once the program sees
    // the device of that description, else -1.
    inline int waitForDevice(const QString &description, bool input)
    {
        int index = -1;
        waitUntil(
            [&] {
                const SoundDevices all = listSoundDevices();
                const QList<SoundDevice> &devices = input ? all.inputs : all.outputs;
                for (int i = 0; i < devices.size() && index < 0; ++i)
                    if (devices[i].description == description)
                        index = i;
                return index >= 0;
            },
            3000);
        return index;
    }

    // A device of this test's own on the sound server, unloaded with the object:
    // a speaker (a null sink), so what it plays is the program's alone, or a
    // microphone that hears a steady sine tone (a sine source).
    class OwnDevice
    {
    public:
        OwnDevice(const char *tag, const QStringList &moduleArguments)
            : m_name(QStringLiteral("%1%2").arg(QLatin1String(tag)).arg(QCoreApplication::applicationPid()))
        {
            QStringList arguments{QStringLiteral("load-module")};
            for (const QString &argument : moduleArguments)
                arguments << QString(argument).replace(QStringLiteral("@NAME@"), m_name);
            m_module = run(QStringLiteral("pactl"), arguments).trimmed();
        }
        ~OwnDevice() { unload(); }
        Q_DISABLE_COPY_MOVE(OwnDevice)

        // Takes the device away, as when it is unplugged.
        void unload()
        {
            if (!m_module.isEmpty())
                run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), std::exchange(m_module, QString())});
        }
        bool loaded() const { return !m_module.isEmpty(); }
        QString name() const { return m_name; }

    private:
        QString m_name;
        QString m_module;
    };

    class OwnSpeaker : public OwnDevice
    {
    public:
        explicit OwnSpeaker(const char *tag)
            : OwnDevice(tag, {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=@NAME@"),
                              QStringLiteral("sink_properties=device.description=@NAME@")})
        {
        }
        // Its position among the program's outputs once the program sees it, else -1.
        int waitForOutput() const { return waitForDevice(name(), false); }
    };

    class OwnSineMicrophone : public OwnDevice
    {
    public:
        OwnSineMicrophone(const char *tag, int frequency)
            : OwnDevice(tag, {QStringLiteral("module-sine-source"), QStringLiteral("source_name=@NAME@"),
                              QStringLiteral("frequency=%1").arg(frequency),
                              QStringLiteral("source_properties=device.description=@NAME@")})
        {
        }
        // Its position among the program's inputs once the program sees it, else -1.
        int waitForInput() const { return waitForDevice(name(), true); }
    };
} // namespace sound_server
