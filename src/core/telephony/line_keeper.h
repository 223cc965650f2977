#pragma once

#include <QObject>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include "core/telephony/network_watch.h"
#include "core/telephony/server_probe.h"
#include "core/telephony/sleep_watch.h"

class CallView;
class LoginWalk;
class ProgramState;
class VoiceEngine;

// Where the line stands with its server.
enum class LineState
{
    None, // not logged in
    Registered,
    Refreshing, // a renewal is under way; calls still go out
    Lost,       // the server is not answering or refused: calls cannot go out
};

// Keeps the line registered once the login has registered it: follows the
// engine's line events, notices a server that went away (its port refused,
// the route gone), registers again with a backoff over the login's own walk,
// and registers again at once when the network changes or the system wakes.
// The login walk itself stays as it is; this takes over after it.
class LineKeeper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineKeeper)

public:
    struct Timing
    {
        int firstRetryMs = 1000;    // the first new attempt after a loss; doubled each time
        int longestRetryMs = 30000; // and never longer than this
        int watchMs = 10000;        // the server's port looked at while registered
        int lostWatchMs = 250;      // and while lost: its return is noticed this fast
    };

    LineKeeper(ProgramState &state, VoiceEngine &engine, LoginWalk &walk, CallView &view);
    ~LineKeeper() override;

    void setTiming(Timing timing) { m_timing = timing; }
    // The system's network and sleep are followed from now on (the program
    // does; tests call systemNetworkChanged and systemResumed themselves).
    void watchSystem();

    // The login registered the line: it is kept from now on.
    void lineRegistered();
    // A line event that came after the login (20000, 21000, 24000).
    void onLineEvent(int code, int cause);
    // The addresses or routes changed: the line follows when the way to its
    // server did.
    void systemNetworkChanged();
    // The system woke up: the line registers again whatever changed.
    void systemResumed();
    // A call may go out; while the line is lost it may not, and a new
    // attempt starts at once.
    bool dialAllowed();
    // Logged out or exiting: nothing more is attempted.
    void stop();

    LineState state() const { return m_line; }
    int lossCause() const { return m_lossCause; }
    // For the main window's mark and the tray's tip.
    QString describe() const;

    // The status line while the line is lost and no call is under way, and
    // what a dial then shows.
    static const QString lostStatus;
    static const QString dialRefused;

signals:
    void stateChanged();

private:
    void setState(LineState state, int cause = 0);
    void lose(int cause);
    void scheduleAttempt();
    void attempt();
    void follow();
    void onProbe(ServerProbe::Answer answer);
    void healEnded(bool registered, int cause);
    // The probe at the server registered through, and its pace.
    void aimProbe();
    void watchServer();
    bool callUnderWay() const;

    ProgramState &m_program;
    VoiceEngine &m_engine;
    LoginWalk &m_walk;
    CallView &m_view;
    Timing m_timing;
    LineState m_line = LineState::None;
    int m_lossCause = 0;
    bool m_keeping = false;
    bool m_attempting = false;
    bool m_walking = false;
    bool m_walkNext = false; // the next attempt walks the servers (a renewal failed)
    bool m_lastProbeRefused = false;
    int m_nextDelayMs = 0;
    QString m_server;      // the address registered through ("a.b.c.d:port")
    QString m_routeSource; // the local address the way to it starts from
    QElapsedTimer m_attemptStarted;
    QTimer m_retry;
    QTimer m_watch;
    ServerProbe m_probe;
    NetworkWatch m_network;
    SleepWatch m_sleep;
};
