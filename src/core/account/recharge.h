#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class ProgramState;

// What one recharge with a coupon gave, for the Add Funds page's notice.
struct RechargeResult
{
    enum class Outcome
    {
        Recharged,
        Failed,         // every funding server failed; errorCode and bodyText tell why
        StoppedForExit, // the program began to exit: nothing more is shown
    };

    Outcome outcome = Outcome::Failed;
    QString sBalance;  // the new balance, exactly as sent
    QString errorCode; // LastErrorCode after a failure
    QString bodyText;  // what the service wrote in an "ERR:" answer, else empty

    // "Account recharged successfully.", or "Recharge failed (code)" and the body text on the next line.
    QString notice() const;
};

// Sends the coupon (trimmed) to the funding servers and logs the outcome.
// The caller shows the notice, then calls finishRecharge.
QCoro::Task<RechargeResult> rechargeCoupon(ProgramState &state, QString coupon);

// After the notice of a recharge: the new balance into sBalance, then the
// provisioning refresh check.
QCoro::Task<void> finishRecharge(ProgramState &state, RechargeResult result);
