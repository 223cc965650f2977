#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class ProgramState;

struct ProvisionResult
{
    // True when the configuration was received and applied, or when there is
    // no session yet to ask with.
    bool ok = false;
    // A usable answer that lacked something: the error's number (91 missing
    // element, 9 list without entries, 13 not a number, 6 number out of range)
    // and the element. What was filled before it stays.
    int errorNumber = 0;
    QString errorElement;
    bool stoppedForExit = false; // the program began to exit: nothing was asked or changed

    bool malformed() const { return errorNumber != 0; }

    static ProvisionResult success()
    {
        ProvisionResult result;
        result.ok = true;
        return result;
    }
};

// Asks the provisioning servers for the whole service configuration, fills
// ServiceConfig and stores the time-outs and the two URL lists.
QCoro::Task<ProvisionResult> provisionAPIZCall(ProgramState &state);

namespace ProvisionError
{
    inline constexpr int missingElement = 91;
    inline constexpr int emptyList = 9;
    inline constexpr int notANumber = 13;
    inline constexpr int outOfRange = 6;
}
