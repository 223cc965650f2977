#pragma once

#include <QObject>

class QLocalServer;

// One copy of the program per user and settings folder: a second copy asks
// the first to bring its window forward and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // settingsFile names the copy: runs with their own settings never meet.
    explicit SingleInstance(const QString &settingsFile, QObject *parent = nullptr);

    // True when an earlier copy answered and was asked to come forward.
    bool activatePreviousInstance();
    // Becomes the copy that later ones find.
    bool listen();

    QString serverName() const { return m_name; }

signals:
    void activationRequested();

private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};
