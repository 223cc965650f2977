#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/engine/engine_thread.h"
#include "core/engine/sip_guard_report.h"
#include "core/engine/thread_rule.h"
#include "core/engine/voice_engine.h"

typedef struct _LinphoneCore LinphoneCore;
typedef struct _LinphoneCall LinphoneCall;
typedef struct _LinphoneAccount LinphoneAccount;
typedef struct belle_sip_main_loop belle_sip_main_loop_t;

// The SIP engine over liblinphone: one core per sipxInitialize, on a thread of
// its own. Every routine is carried out on that thread; the core runs there
// between routines, waking on its sockets and timers. Its callbacks queue
// events, which GetLastEvent hands out on the caller's thread.
class LinphoneEngine final : public VoiceEngine
{
public:
    using LogWriter = std::function<void(const QString &)>;

    // folder: where the engine keeps its files and "sip.log";
    // log: the program's diagnostic log, for what the engine must say. It is
    // only ever called on the thread that calls the routines.
    LinphoneEngine(QString folder, LogWriter log);
    ~LinphoneEngine() override;
    Q_DISABLE_COPY_MOVE(LinphoneEngine)

    // The engine's own timers; tests about what follows one make it short.
    struct Timings
    {
        int retransmitMs = 500;       // SIP's T1: an unanswered request ends after 64 of them (timer F)
        int silentMediaSeconds = 30;  // a call whose media stopped coming ends after this
    };
    // Taken by the next sipxInitialize.
    void setTimings(const Timings &timings);

    void sipxInitialize(Handle &hInst, int udpPort, int tcpPort, int tlsPort, int rtpPortStart, int maxConnections,
                        const QString &identity, const QString &bindAddress, bool sequentialPorts,
                        const QString &tlsCertificate, const QString &tlsPassword, const QString &encryptionKey) override;
    void sipxInitializeEncryption(const QString &initialisationValue, int length) override;
    void ExecuteCallback(Handle) override {}
    void RemoveCallback(Handle) override {}
    void sipxSetDebugOn(int on) override;
    void sipxConfigSetUserAgentName(Handle hInst, const QString &userAgent, bool includePlatform) override;
    void sipxConfigSetAudioCodecByName(Handle hInst, const QString &codecs) override;
    void sipxConfigSetAudioCodecPreferences(Handle, int) override {}
    void sipxConfigEnableSipDateHeader(Handle, bool) override {}
    void sipxConfigEnableSipShortNames(Handle, bool) override {}
    void sipxConfigEnableRport(Handle, bool) override {}
    void sipxConfigDisableIce(Handle hInst) override;
    void sipxConfigSetOutboundProxy(Handle hInst, const QString &proxy) override;
    void sipxConfigSetRegisterExpiration(Handle hInst, int seconds) override;
    void sipxLineAdd(Handle hInst, const QString &lineUrl, Handle &hLine, int contactId) override;
    void sipxLineAddCredential(Handle hLine, const QString &user, const QString &password, const QString &realm) override;
    void sipxLineRegister(Handle hLine, bool registerLine) override;
    void sipxLineRemove(Handle hLine) override;
    void refreshRegistration(Handle hLine) override;
    void followNetworkChange(Handle hInst) override;
    void sipxUnInitialize(Handle hInst, bool force) override;
    void sipxCallCreate(Handle hInst, Handle hLine, Handle &hCall) override;
    void sipxCallConnect(Handle hCall, const QString &address) override;
    void placeCall(Handle hInst, Handle hLine, const QString &codecs, const QString &address, Handle &hCall) override;
    void sipxCallAnswer(Handle hCall) override;
    void sipxCallReject(Handle hCall, int sipCode, const QString &reason) override;
    void sipxCallDestroy(Handle &hCall) override;
    void sipxSendDTMF(int first, int tone) override;
    bool GetLastEvent(int &code, int &cause) override;
    void SetResponse(int unused, Handle &hCall) override;
    char GetCallerid(int index) override;
    void setAudioDevices(const QString &playback, const QString &capture) override;
    void setEventNotifier(std::function<void()> notify) override;

    // The cards the engine uses now, by its own names.
    QString playbackDevice();
    QString captureDevice();
    // RTP packets the connected call has received so far (0 without one).
    quint64 receivedAudioPackets();

    // For the callbacks, on the engine's thread.
    void onCallState(LinphoneCall *call, int state);
    void onRegistrationState(LinphoneAccount *account, int state);

    // The longest caller text kept for a call ringing here; the rest is cut.
    static constexpr int callerTextLimit = 1024;
    // One RFC 4733 event holds the sender for 100 ms and its three end
    // packets; a digit handed over meanwhile is dropped by the engine without
    // a word. Queued digits therefore leave this far apart.
    static constexpr std::chrono::milliseconds dtmfSpacing{160};

private:
    struct Call
    {
        LinphoneCall *call = nullptr; // referenced while we hold it
        bool incoming = false;
        bool connected = false;
        bool endedHere = false;
        bool ended = false;
        bool silenced = false; // destroyed while ringing here: nothing more is reported
    };

    // An event, the call it concerns, and for 10000 the caller text.
    struct Event
    {
        int code = 0;
        int cause = 0;
        Handle call = 0;
        QByteArray callerText;
    };

    // Engine thread: each of these and the callbacks checks it and refuses
    // elsewhere (ThreadRule). The public routines' own work needs no check:
    // it is handed to m_thread.run, which carries it there.
    bool onEngineThread(const char *routine) const { return ThreadRule::holds(m_thread.id(), routine, "engine"); }
    void initialize(Handle &hInst, int udpPort, int tcpPort, int rtpPortStart);
    void uninitialize();
    Handle createCall();
    void connectCall(Handle hCall, const QString &address);
    void rejectCall(Handle hCall, int sipCode, const QString &reason);
    void destroyCall(Handle &hCall);
    void queueDtmf(int first, int tone);
    void sendDueDtmf();
    void setCodecs(const QString &codecs);
    void addLine(const QString &lineUrl, Handle &hLine);
    void registerLine(bool registerLine);
    void pass();
    void reportGuard();
    void queue(int code, int cause, Handle call = 0, QByteArray callerText = {});
    void say(const QString &line);
    Handle handleOf(LinphoneCall *call) const;
    Call *find(Handle handle);
    void applyAudioDevices();
    void releaseCalls();

    // Caller's thread (the one that made the engine): each of these and
    // GetLastEvent, SetResponse and GetCallerid checks it and refuses elsewhere.
    bool onCallerThread(const char *routine) const { return ThreadRule::holds(m_callerThread, routine, "caller"); }
    void writePendingLog();

    QString m_folder;
    LogWriter m_log;

    // Engine thread only.
    LinphoneCore *m_core = nullptr;
    belle_sip_main_loop_t *m_mainLoop = nullptr;
    Handle m_instance = 0;
    Handle m_nextHandle = 0;
    bool m_stopping = false; // inside uninitialize: queue() drops what the core still reports
    Handle m_line = 0;
    LinphoneAccount *m_account = nullptr;
    QString m_proxy;
    int m_expires = 300;
    Timings m_timings;
    bool m_lineUnreachable = false;
    std::map<Handle, Call> m_calls;
    Handle m_connecting = 0; // the call being invited, for the callbacks inside the invite
    std::deque<char> m_dtmf;  // digits waiting for the sender
    std::chrono::steady_clock::time_point m_dtmfFree{};
    std::FILE *m_sipLog = nullptr; // "sip.log" while the debug switch is on
    int m_guardedPort = 0;         // the SIP port whose datagrams the guard inspects
    std::optional<SipGuardReport> m_guardReport;
    QString m_playbackDevice;
    QString m_captureDevice;
    std::optional<QString> m_appliedCodecs; // the list the core's payload types were last set to

    // Shared between the threads.
    std::mutex m_queueMutex;
    std::deque<Event> m_events;
    QStringList m_pendingLog;
    std::function<void()> m_notify;

    // Caller's thread: the call of the last 10000 handed out.
    const std::thread::id m_callerThread = std::this_thread::get_id();
    Handle m_offered = 0;
    QByteArray m_offeredCaller;

    // Last: started once everything above exists, stopped first.
    EngineThread m_thread;
};
