#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed
// terminal) become a Qt signal on the window thread, so the program ends as
// its Exit ends it: un-registered, settings saved, the stop marker written,
// the single-instance socket removed. The handler only writes one byte to a
// pipe; everything else happens on the event loop.
class TerminationSignals final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the signals could not be taken over (they then end the
    // program the system's way).
    bool install();

signals:
    void received(int signalNumber);

private:
    void readSignals();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};
