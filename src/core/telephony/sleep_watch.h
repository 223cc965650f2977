#pragma once

#include <QObject>

// Hears logind say that the system goes to sleep and wakes up again
// (org.freedesktop.login1.Manager.PrepareForSleep on the system bus). Only
// the signal of the bus name org.freedesktop.login1 is taken.
class SleepWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SleepWatch)

public:
    explicit SleepWatch(QObject *parent = nullptr);

    // False when there is no system bus (then nothing is heard).
    bool start();

signals:
    void resumed();

private slots:
    void prepareForSleep(bool starting);
};
