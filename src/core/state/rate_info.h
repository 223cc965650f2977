#pragma once

#include <QString>

// What the call panel shows while a call is placed. The program keeps it from
// one call to the next: a number too short to look up leaves it as it was.
struct RateInfo
{
    QString sRate;        // as the service wrote it; "N/A" on-net; "" after a failure
    QString sDestination; // trimmed; "On Net Call" on-net; "Error (code)" after a failure
    bool bRateReady = false;
};
