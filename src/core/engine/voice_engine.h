#pragma once

#include <QString>
#include <functional>

// The SIP engine the telephony part drives: registration, calls, DTMF and the
// events that report them. The routines keep the names the telephony code has
// always used; handles are plain numbers, 0 meaning none.
//
// Events are polled: GetLastEvent hands out one (code, cause) pair per call;
// the notifier tells the poller that one is waiting.
// Codes: 2500 trying, 3000 ringing, 4000 connected, 8000 disconnected (call
// cause), 9000 offered, 10000 ringing here, 20000 registering, 21000
// registered, 24000 registration failed (line cause 24001 could not connect,
// 24002 refused, 24003 time-out).
class VoiceEngine
{
public:
    using Handle = qint32;

    virtual ~VoiceEngine() = default;

    // Starts an engine instance; hInst stays 0 when it could not start.
    virtual void sipxInitialize(Handle &hInst, int udpPort, int tcpPort, int tlsPort, int rtpPortStart,
                                int maxConnections, const QString &identity, const QString &bindAddress,
                                bool sequentialPorts, const QString &tlsCertificate, const QString &tlsPassword,
                                const QString &encryptionKey) = 0;
    virtual void sipxInitializeEncryption(const QString &initialisationValue, int length) = 0;
    virtual void ExecuteCallback(Handle hInst) = 0;
    virtual void RemoveCallback(Handle hInst) = 0;
    virtual void sipxSetDebugOn(int on) = 0;

    virtual void sipxConfigSetUserAgentName(Handle hInst, const QString &userAgent, bool includePlatform) = 0;
    virtual void sipxConfigSetAudioCodecByName(Handle hInst, const QString &codecs) = 0;
    virtual void sipxConfigSetAudioCodecPreferences(Handle hInst, int bandwidth) = 0;
    virtual void sipxConfigEnableSipDateHeader(Handle hInst, bool enable) = 0;
    virtual void sipxConfigEnableSipShortNames(Handle hInst, bool enable) = 0;
    virtual void sipxConfigEnableRport(Handle hInst, bool enable) = 0;
    virtual void sipxConfigDisableIce(Handle hInst) = 0;
    virtual void sipxConfigSetOutboundProxy(Handle hInst, const QString &proxy) = 0;
    virtual void sipxConfigSetRegisterExpiration(Handle hInst, int seconds) = 0;

    // lineUrl: user "@" server entry.
    virtual void sipxLineAdd(Handle hInst, const QString &lineUrl, Handle &hLine, int contactId) = 0;
    virtual void sipxLineAddCredential(Handle hLine, const QString &user, const QString &password,
                                       const QString &realm) = 0;
    // True registers (the original passed -1), false unregisters.
    virtual void sipxLineRegister(Handle hLine, bool registerLine) = 0;
    virtual void sipxLineRemove(Handle hLine) = 0;
    // A fresh REGISTER for the line now, whatever its state; answered by
    // 21000 or 24000 like the first.
    virtual void refreshRegistration(Handle hLine) = 0;
    // The system's addresses or routes changed (or it woke up): the engine
    // drops its transports, registers again from where it now is and mends a
    // call in progress where it can.
    virtual void followNetworkChange(Handle hInst) = 0;
    virtual void sipxUnInitialize(Handle hInst, bool force) = 0;

    virtual void sipxCallCreate(Handle hInst, Handle hLine, Handle &hCall) = 0;
    // address: number "@" server entry.
    virtual void sipxCallConnect(Handle hCall, const QString &address) = 0;
    // A call placed in one go: the codec preferences and list, the call's
    // handle and the INVITE. An engine on a thread of its own overrides it to
    // cross over once instead of four times.
    virtual void placeCall(Handle hInst, Handle hLine, const QString &codecs, const QString &address, Handle &hCall)
    {
        sipxConfigSetAudioCodecPreferences(hInst, 4);
        sipxConfigSetAudioCodecByName(hInst, codecs);
        sipxCallCreate(hInst, hLine, hCall);
        sipxCallConnect(hCall, address);
    }
    virtual void sipxCallAnswer(Handle hCall) = 0;
    virtual void sipxCallReject(Handle hCall, int sipCode, const QString &reason) = 0;
    // Ends the call if it still runs and forgets it; hCall becomes 0.
    virtual void sipxCallDestroy(Handle &hCall) = 0;
    // tone: 0-9, 10 for *, 11 for #. The program has always passed the tone
    // code as the first argument too, so the tone goes to the call in progress.
    virtual void sipxSendDTMF(int first, int tone) = 0;

    // True when an event was taken; one per call.
    virtual bool GetLastEvent(int &code, int &cause) = 0;
    // Writes the handle of the call ringing here into hCall.
    virtual void SetResponse(int unused, Handle &hCall) = 0;
    // The caller text of the call ringing here, one character per index;
    // "*" after the last.
    virtual char GetCallerid(int index) = 0;

    // The devices chosen for calls and ringing; empty: the system default.
    virtual void setAudioDevices(const QString &playback, const QString &capture) = 0;

    // Called, from whatever thread the engine runs on, each time an event is
    // queued, so the poller can sleep while there is none.
    virtual void setEventNotifier(std::function<void()> notify) = 0;
};

namespace EngineEvent
{
    inline constexpr int none = 0;
    inline constexpr int trying = 2500;
    inline constexpr int ringing = 3000;
    inline constexpr int connected = 4000;
    inline constexpr int disconnected = 8000;
    inline constexpr int offered = 9000;
    inline constexpr int incoming = 10000;
    inline constexpr int registering = 20000;
    inline constexpr int registered = 21000;
    inline constexpr int registrationFailed = 24000;
}

namespace LineCause
{
    inline constexpr int couldNotConnect = 24001;
    inline constexpr int refused = 24002;
    inline constexpr int timeOut = 24003;
    // Internal causes fed to the login walk.
    inline constexpr int loginButton = 0;
    inline constexpr int registrationPhase = 44;
    inline constexpr int handshakeFailed = 4001;
}
