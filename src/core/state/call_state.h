#pragma once

#include <QString>

#include "core/engine/voice_engine.h"

// The engine and the login walk.
struct SipSession
{
    VoiceEngine::Handle hInst = 0; // 0: the engine did not start; shutdown keeps it
    VoiceEngine::Handle hLine = 0;
    bool bHandshakePhase = false;
    bool bLoginDone = false;  // while true, line events change nothing
    bool bRegistered = false; // from the first registration on, for the run
    qint16 intEncServerIndex = 0;
    // After a registration: one past the SIP server in use.
    qint16 intSipServerIndex = 0;
};

// The one call the program handles at a time.
struct CallState
{
    VoiceEngine::Handle hCall = 0;
    bool bLineBusy = false;
    bool bIncoming = false;
    bool bConnected = false;
    bool bCallActive = false;
    qint16 intCallSeconds = 0;
    QString sCallerId;
    QString sDialedNumber;
};
