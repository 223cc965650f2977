#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "telephony/voice_engine.h"

typedef struct _LinphoneCore LinphoneCore;
typedef struct _LinphoneCall LinphoneCall;
typedef struct _LinphoneAccount LinphoneAccount;

// The SIP engine over liblinphone: one core per sipxInitialize, driven from the
// UI thread. Its callbacks only queue events; GetLastEvent runs the core once
// and hands out the oldest event.
class LinphoneEngine final : public VoiceEngine
{
public:
    using LogWriter = std::function<void(const QString &)>;

    // folder: where the engine keeps its files and "sip.log";
    // log: the program's diagnostic log, for what the engine must say.
    LinphoneEngine(QString folder, LogWriter log);
    ~LinphoneEngine() override;
    Q_DISABLE_COPY_MOVE(LinphoneEngine)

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
    void sipxUnInitialize(Handle hInst, bool force) override;
    void sipxCallCreate(Handle hInst, Handle hLine, Handle &hCall) override;
    void sipxCallConnect(Handle hCall, const QString &address) override;
    void sipxCallAnswer(Handle hCall) override;
    void sipxCallReject(Handle hCall, int sipCode, const QString &reason) override;
    void sipxCallDestroy(Handle &hCall) override;
    void sipxSendDTMF(int first, int tone) override;
    bool GetLastEvent(int &code, int &cause) override;
    void SetResponse(int unused, Handle &hCall) override;
    char GetCallerid(int index) override;
    void setAudioDevices(const QString &playback, const QString &capture) override;

    // The cards the engine uses now, by its own names.
    QString playbackDevice() const;
    QString captureDevice() const;

    // For the callbacks.
    void onCallState(LinphoneCall *call, int state);
    void onRegistrationState(LinphoneAccount *account, int state);

private:
    struct Call
    {
        LinphoneCall *call = nullptr; // referenced while we hold it
        bool incoming = false;
        bool connected = false;
        bool endedHere = false;
        bool ended = false;
        bool silenced = false; // destroyed while ringing here: nothing more is reported
        QByteArray callerText;
    };

    void queue(int code, int cause);
    Handle handleOf(LinphoneCall *call) const;
    Call *find(Handle handle);
    void applyAudioDevices();
    void releaseCalls();

    QString m_folder;
    LogWriter m_log;
    LinphoneCore *m_core = nullptr;
    Handle m_instance = 0;
    Handle m_nextHandle = 0;
    bool m_stopping = false;

    // The line: one account, registered on demand.
    Handle m_line = 0;
    LinphoneAccount *m_account = nullptr;
    QString m_proxy;
    int m_expires = 300;
    bool m_lineUnreachable = false;

    std::map<Handle, Call> m_calls;
    Handle m_ringing = 0;
    Handle m_connecting = 0; // the call being invited, for the callbacks inside the invite
    std::deque<std::pair<int, int>> m_events;
    std::FILE *m_sipLog = nullptr; // "sip.log" while the debug switch is on
    QString m_playbackDevice;
    QString m_captureDevice;
};
