/*
 * Redeems a coupon over the funding servers in two steps. rechargeCoupon returns the outcome and
 * new balance in a RechargeResult and leaves state.sBalance alone; finishRecharge later copies the
 * balance into the state and runs the refresh check. Until that second call the state keeps the
 * old balance.
 */
#include "core/account/recharge.h"

#include "core/api/server_walk.h"
#include "core/state/program_state.h"

QString RechargeResult::notice() const
{
    if (outcome == Outcome::Recharged)
        return QStringLiteral("Account recharged successfully.");
    return QStringLiteral("Recharge failed (") + errorCode + QStringLiteral(")\n") + bodyText;
}

QCoro::Task<RechargeResult> rechargeCoupon(ProgramState &state, QString coupon)
{
    ApiQuery query;
    query.coupon = coupon;
    const WalkResult walk = co_await walkServerList(state, ApiKind::RechargeCoupon, query);
    RechargeResult result;
    if (walk.stoppedForExit)
    {
        result.outcome = RechargeResult::Outcome::StoppedForExit;
        co_return result;
    }
    if (!walk.succeeded)
    {
        state.log.WriteLog(QStringLiteral("----------------------RECHARGE FAILED-----------------------"));
        state.log.WriteLog(LogDashes);
        result.errorCode = state.LastErrorCode;
        result.bodyText = walk.criticalBody;
        co_return result;
    }
    state.log.WriteLog(QStringLiteral("---------------------RECHARGE SUCCESSFUL--------------------"));
    state.log.WriteLog(LogDashes);
    result.outcome = RechargeResult::Outcome::Recharged;
    result.sBalance = walk.xml.text("//funding/balance");
    co_return result;
}

QCoro::Task<void> finishRecharge(ProgramState &state, RechargeResult result)
{
    // A failed or stopped recharge carries an empty sBalance, so going on would wipe the balance
    // held in the state.
    if (result.outcome != RechargeResult::Outcome::Recharged)
        co_return;
    state.sBalance = result.sBalance;
    co_await provisionRefreshCheck(state);
}
