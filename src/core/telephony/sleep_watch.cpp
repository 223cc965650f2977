/*
 * Subscribes to logind's sleep signal on the system bus and passes on only the waking half.
 */
#include "core/telephony/sleep_watch.h"

#include <QDBusConnection>

SleepWatch::SleepWatch(QObject *parent)
    : QObject(parent)
{
}

bool SleepWatch::start()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    return bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                       SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool starting)
{
    // logind sends true before the system sleeps and false once it is awake.
    if (!starting)
        emit resumed();
}
