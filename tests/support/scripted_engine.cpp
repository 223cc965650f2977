/*
 * Answers the engine calls of the code under test from fields a test has set, without any network
 * or audio. Most routines just append a line with their name and main arguments to journal, which
 * entries() then filters. Those that hand out a handle draw it from one shared counter, and events
 * and the ringing call come from what queueEvent() and ring() stored.
 */
#include "scripted_engine.h"

// Matches by plain prefix, so "sipxLineAdd" also finds the sipxLineAddCredential lines; a trailing
// space, "sipxLineAdd ", keeps them out. The order is that of the calls.
QStringList ScriptedEngine::entries(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : journal)
    {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}

void ScriptedEngine::sipxInitialize(Handle &hInst, int udpPort, int, int tlsPort, int rtpPortStart, int,
                                    const QString &identity, const QString &, bool, const QString &, const QString &,
                                    const QString &encryptionKey)
{
    // Failure is shown by a zero handle alone. The attempt is written to the journal either way,
    // so a test can count failed starts too.
    hInst = startFails ? 0 : ++m_nextHandle;
    journal << QStringLiteral("sipxInitialize %1 port=%2 tls=%3 rtp=%4 key=%5")
                   .arg(identity)
                   .arg(udpPort)
                   .arg(tlsPort)
                   .arg(rtpPortStart)
                   .arg(encryptionKey);
}

void ScriptedEngine::sipxInitializeEncryption(const QString &initialisationValue, int length)
{
    journal << QStringLiteral("sipxInitializeEncryption %1 %2").arg(initialisationValue).arg(length);
}

void ScriptedEngine::sipxSetDebugOn(int on)
{
    journal << QStringLiteral("sipxSetDebugOn %1").arg(on);
}

void ScriptedEngine::sipxConfigSetUserAgentName(Handle, const QString &userAgent, bool)
{
    journal << QStringLiteral("sipxConfigSetUserAgentName ") + userAgent;
}

void ScriptedEngine::sipxConfigSetAudioCodecByName(Handle, const QString &codecs)
{
    journal << QStringLiteral("sipxConfigSetAudioCodecByName ") + codecs;
}

void ScriptedEngine::sipxConfigSetOutboundProxy(Handle, const QString &proxy)
{
    journal << QStringLiteral("sipxConfigSetOutboundProxy ") + proxy;
}

void ScriptedEngine::sipxConfigSetRegisterExpiration(Handle, int seconds)
{
    journal << QStringLiteral("sipxConfigSetRegisterExpiration %1").arg(seconds);
}

void ScriptedEngine::sipxLineAdd(Handle, const QString &lineUrl, Handle &hLine, int)
{
    // Draws from the same counter as instances and calls, so no two handles are equal: a first
    // start, line and call get 101, 102 and 103.
    hLine = lineAddFails ? 0 : ++m_nextHandle;
    journal << QStringLiteral("sipxLineAdd ") + lineUrl;
}

void ScriptedEngine::sipxLineAddCredential(Handle, const QString &user, const QString &password, const QString &realm)
{
    // The three texts are filled in one pass, so a password that contains "%3" reaches the journal
    // unchanged.
    journal << QStringLiteral("sipxLineAddCredential %1 %2 %3").arg(user, password, realm);
}

void ScriptedEngine::sipxLineRegister(Handle, bool registerLine)
{
    journal << (registerLine ? QStringLiteral("sipxLineRegister register") : QStringLiteral("sipxLineRegister unregister"));
}

void ScriptedEngine::sipxLineRemove(Handle)
{
    journal << QStringLiteral("sipxLineRemove");
}

void ScriptedEngine::refreshRegistration(Handle)
{
    journal << QStringLiteral("refreshRegistration");
}

void ScriptedEngine::followNetworkChange(Handle)
{
    journal << QStringLiteral("followNetworkChange");
}

void ScriptedEngine::sipxUnInitialize(Handle, bool)
{
    journal << QStringLiteral("sipxUnInitialize");
}

void ScriptedEngine::sipxCallCreate(Handle, Handle, Handle &hCall)
{
    hCall = ++m_nextHandle;
    journal << QStringLiteral("sipxCallCreate %1").arg(hCall);
}

void ScriptedEngine::sipxCallConnect(Handle hCall, const QString &address)
{
    journal << QStringLiteral("sipxCallConnect %1 %2").arg(hCall).arg(address);
}

void ScriptedEngine::sipxCallAnswer(Handle hCall)
{
    journal << QStringLiteral("sipxCallAnswer %1").arg(hCall);
}

void ScriptedEngine::sipxCallReject(Handle hCall, int sipCode, const QString &)
{
    journal << QStringLiteral("sipxCallReject %1 %2").arg(hCall).arg(sipCode);
}

void ScriptedEngine::sipxCallDestroy(Handle &hCall)
{
    journal << QStringLiteral("sipxCallDestroy %1").arg(hCall);
    // Cleared after the journal line is built, which still needs the old number; the caller's own
    // variable becomes 0.
    hCall = 0;
}

void ScriptedEngine::sipxSendDTMF(int first, int tone)
{
    journal << QStringLiteral("sipxSendDTMF %1 %2").arg(first).arg(tone);
}

// Hands out events in the order they were queued, one a call. With none left it returns false and
// leaves code and cause as they were, so callers must look at the result first.
bool ScriptedEngine::GetLastEvent(int &code, int &cause)
{
    if (m_events.isEmpty())
        return false;
    const QPair<int, int> event = m_events.takeFirst();
    code = event.first;
    cause = event.second;
    return true;
}

// Passes on the handle given to ring(), or 0 if nothing rang. It leaves no journal line.
void ScriptedEngine::SetResponse(int, Handle &hCall)
{
    hCall = ringingCall;
}

// The caller text is read one byte a call, with '*' for every index past its end: "Ann" gives A,
// n, n, then '*'. The bytes are UTF-8, so a letter such as é takes two calls.
char ScriptedEngine::GetCallerid(int index)
{
    const QByteArray text = m_callerText.toUtf8();
    return index < text.size() ? text[index] : '*';
}

void ScriptedEngine::setAudioDevices(const QString &playback, const QString &capture)
{
    journal << QStringLiteral("setAudioDevices %1 %2").arg(playback, capture);
}
