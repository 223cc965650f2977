#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

// Follows the system's addresses and routes through a netlink socket and
// says, once things have settled, that they changed. Nothing is sent
// anywhere: the kernel tells.
class NetworkWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkWatch)

public:
    explicit NetworkWatch(QObject *parent = nullptr);
    ~NetworkWatch() override;

    // False when the system gives no netlink socket (then nothing is followed).
    bool start();
    void stop();
    bool isWatching() const { return m_socket >= 0; }

    // A burst of changes (an interface coming up brings several) is told once.
    static constexpr int settleMs = 150;

signals:
    void changed();

private:
    void readMessages();

    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_settle;
};
