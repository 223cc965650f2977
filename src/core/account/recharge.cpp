#include "core/account/recharge.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

QString RechargeResult::notice() const
{
    if (outcome == Outcome::Recharged)
        return QStringLiteral("Account recharged successfully.");
    return QStringLiteral("Recharge failed (") + errorCode + QStringLiteral(")\n") + bodyText;
}

RechargeResult rechargeCoupon(ProgramState &state, const QString &coupon)
{
    ApiQuery query;
    query.coupon = coupon;
    const WalkResult walk = walkServerList(state, ApiKind::RechargeCoupon, query);
    RechargeResult result;
    if (walk.stoppedForExit)
    {
        result.outcome = RechargeResult::Outcome::StoppedForExit;
        return result;
    }
    if (!walk.succeeded)
    {
        state.log.WriteLog(QStringLiteral("----------------------RECHARGE FAILED-----------------------"));
        state.log.WriteLog(LogDashes);
        result.errorCode = state.LastErrorCode;
        result.bodyText = walk.criticalBody;
        return result;
    }
    state.log.WriteLog(QStringLiteral("---------------------RECHARGE SUCCESSFUL--------------------"));
    state.log.WriteLog(LogDashes);
    result.outcome = RechargeResult::Outcome::Recharged;
    result.sBalance = walk.xml.text("//funding/balance");
    return result;
}

void finishRecharge(ProgramState &state, const RechargeResult &result)
{
    if (result.outcome != RechargeResult::Outcome::Recharged)
        return;
    state.sBalance = result.sBalance;
    provisionRefreshCheck(state);
}
