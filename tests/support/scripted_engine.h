/*
 * A voice engine with no sound or network behind it, for driving telephony code step by step. The
 * test side sets the failure flags, queues events and names a ringing call; the code under test
 * calls the overridden routines, which read that state and log to journal. An incoming call takes
 * both halves: ring() supplies the handle and caller text, and queueEvent() makes the code under
 * test look.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>

#include "core/engine/voice_engine.h"

// An engine that does what a test tells it: it hands out the events the test
// queued and writes every routine called into a journal, one line each.
class ScriptedEngine final : public VoiceEngine
{
public:
    void queueEvent(int code, int cause = 0)
    {
        // Queued before the notifier runs, so a notifier that calls GetLastEvent() straight away
        // finds the event. Without a notifier the event simply waits to be fetched.
        m_events.append({code, cause});
        if (m_notify)
            m_notify();
    }
    // Events not yet fetched with GetLastEvent(); 0 means the code under test has taken them all.
    int pendingEvents() const { return int(m_events.size()); }

    // The next call ringing here: its handle and caller text.
    void ring(Handle handle, const QString &callerText)
    {
        // Just stores the two values: no event is queued and nobody is notified. Call it before
        // queueEvent(), or a notifier that reacts at once reads the previous caller.
        ringingCall = handle;
        m_callerText = callerText;
    }

    QStringList journal;
    // Both flags are read at each call, so a test can let one attempt fail, clear the flag and let
    // the next succeed.
    bool startFails = false;
    bool lineAddFails = false;
    Handle ringingCall = 0;

    // Lines of the journal that start with this text.
    QStringList entries(const QString &prefix) const;

    void sipxInitialize(Handle &hInst, int udpPort, int tcpPort, int tlsPort, int rtpPortStart, int maxConnections,
                        const QString &identity, const QString &bindAddress, bool sequentialPorts,
                        const QString &tlsCertificate, const QString &tlsPassword, const QString &encryptionKey) override;
    void sipxInitializeEncryption(const QString &initialisationValue, int length) override;
    // Routines with an empty body, here and among the settings below, leave no journal line, so a
    // test cannot tell from the journal whether they were called.
    void ExecuteCallback(Handle) override {}
    void RemoveCallback(Handle) override {}
    void sipxSetDebugOn(int on) override;
    void sipxConfigSetUserAgentName(Handle, const QString &userAgent, bool) override;
    void sipxConfigSetAudioCodecByName(Handle, const QString &codecs) override;
    void sipxConfigSetAudioCodecPreferences(Handle, int) override {}
    void sipxConfigEnableSipDateHeader(Handle, bool) override {}
    void sipxConfigEnableSipShortNames(Handle, bool) override {}
    void sipxConfigEnableRport(Handle, bool) override {}
    void sipxConfigDisableIce(Handle) override {}
    void sipxConfigSetOutboundProxy(Handle, const QString &proxy) override;
    void sipxConfigSetRegisterExpiration(Handle, int seconds) override;
    void sipxLineAdd(Handle hInst, const QString &lineUrl, Handle &hLine, int contactId) override;
    void sipxLineAddCredential(Handle hLine, const QString &user, const QString &password, const QString &realm) override;
    void sipxLineRegister(Handle hLine, bool registerLine) override;
    void sipxLineRemove(Handle hLine) override;
    void refreshRegistration(Handle hLine) override;
    void followNetworkChange(Handle hInst) override;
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
    void setEventNotifier(std::function<void()> notify) override { m_notify = std::move(notify); }

private:
    QList<QPair<int, int>> m_events;
    QString m_callerText;
    // Raised before use, so the first handle is 101. Zero is never handed out as a good handle, as
    // it stands for failure.
    Handle m_nextHandle = 100;
    std::function<void()> m_notify;
};
