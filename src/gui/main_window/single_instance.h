#pragma once

#include <QObject>
#include <memory>

class QLocalServer;
class QLockFile;

// One copy of the program per user and settings folder: a second copy asks
// the first to bring its window forward and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // settingsFile names the copy: runs with their own settings never meet.
    explicit SingleInstance(const QString &settingsFile, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the one copy: true when no other live copy holds the settings
    // file's lock (taken atomically, so two copies started together never
    // both win), and then listens for later ones. False: another copy runs;
    // it has been asked to come forward when it answered.
    bool claim();

    // True when an earlier copy answered and was asked to come forward.
    bool activatePreviousInstance();

    QString serverName() const { return m_name; }

signals:
    void activationRequested();

private:
    bool listen();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
