#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

#include "core/state/program_state.h"
#include "qt_printers.h"

// The phrase the shipped service file scrambles stored settings with.
inline const QString shippedScramblePhrase = QStringLiteral("TORVEX83926614");

// The line the diagnostic log ends with when the program stops.
inline const QString logStopMarker = QString(24, u'-') + QStringLiteral("KALIMBARA PC DIALER STOPPED")
                                     + QString(24, u'-');

// The text of the day's diagnostic log, empty when there is none yet.
inline QString dailyLogText(const ProgramState &state)
{
    QFile file(state.log.folder() + u'/' + state.log.dailyFileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A ProgramState on folders of its own, with the shipped service file unless a
// test names another.
class StateFixture
{
public:
    explicit StateFixture(QString serviceFile = shippedServiceFile())
    {
        m_locations = {m_dir.path() + QStringLiteral("/config/KALIMBARA/settings.ini"),
                       m_dir.path() + QStringLiteral("/data/KALIMBARA"), std::move(serviceFile),
                       m_dir.path() + QStringLiteral("/bin/kalimbara-launcher")};
        reset();
    }

    static QString shippedServiceFile()
    {
        return QStringLiteral(KALIMBARA_SOURCE_DIR "/config/kalimbara-service.ini");
    }

    // A fresh program on the same folders, as the next start would see them.
    ProgramState &reset(std::unique_ptr<SecretStore> secrets = {})
    {
        if (!secrets)
            secrets = std::make_unique<KeychainSecretStore>(QStringLiteral("KALIMBARA-TEST"));
        m_state.reset();
        m_state = std::make_unique<ProgramState>(m_locations, std::move(secrets));
        return *m_state;
    }

    ProgramState &state() { return *m_state; }
    QString path(const QString &relative) const { return m_dir.path() + u'/' + relative; }
    const ProgramState::Locations &locations() const { return m_locations; }

    // A program whose first run's audio wizard was finished: the start goes
    // straight on (tests of the wizard itself leave this out).
    void markAudioTuned()
    {
        m_state->store.WriteSetting(QStringLiteral("SOUND_SETTINGS"), QStringLiteral("AUDIO_WIZARD"), QStringLiteral("NO"));
    }

    QByteArray settingsFileText() const
    {
        QFile file(m_locations.settingsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeSettingsFileText(const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(m_locations.settingsFile).absolutePath());
        QFile file(m_locations.settingsFile);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }

private:
    QTemporaryDir m_dir;
    ProgramState::Locations m_locations;
    std::unique_ptr<ProgramState> m_state;
};

// Serves events until the condition holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return condition();
}
