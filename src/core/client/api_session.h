#pragma once

#include <QString>

// The digest session with the service API, one for the run.
struct ApiSession
{
    QString sNonce;
    QString sHa1;
    QString sHa2;
    qint32 intNonceCount = 0;
    QString sNc;
    int intCnonce = 0;
    QString sCnonce;
    QString sResponse;
    QString sSessionId;
    QString sApiCode;
    qint32 intApiTimestamp = 0;
};
