/*
 * Keeps one constant row of texts, numbers and flags for each of nine API kinds and looks a row up
 * by its kind. The rows hold no server addresses: each has a pointer to a ServiceConfig member,
 * such as &C::AuthUrls, which has to be applied to a ServiceConfig object. Two kinds share
 * FundingUrls and the numbers 5021 to 5024, so only the kind tells those rows apart.
 */
#include "api/api_kind.h"

#include <array>

#include "api/service_config.h"

namespace
{
    using C = ServiceConfig;

    // clang-format off
    constexpr std::array<ApiKindInfo, 9> kinds = {{
        {ApiKind::Auth1, "AUTH-1", "Authentication API (1) failed. (", true, false,
         nullptr, false,
         &C::AuthUrls, "//authenticate/nonce", 5001, 5002, 5003, 5004, "),Bad XML", "),Invalid XML", "AUTH", true, false, false},
        {ApiKind::Auth2, "AUTH-2", "Authentication API (2) failed. (", true, false,
         "/auth", true,
         &C::AuthUrls, "//authenticate/session_id", 5006, 5007, 5008, 5009, "),Bad XML", "),Invalid XML", "AUTH", true, false, false},
        {ApiKind::Provision, "PROVISION", "Provision API failed. (", true, false,
         "/vantor/provision", false,
         &C::ProvisionUrls, "//encryption/server", 5011, 5012, 5013, 5014, "),Bad XML", "),Invalid XML", nullptr, true, false, true},
        {ApiKind::Balance, "BALANCE", "Balance API failed. (", false, false,
         "/vantor/balance", false,
         &C::BalanceUrls, "//balance/value", 5016, 5017, 5018, 5019, "), Bad XML", "), Invalid XML", nullptr, true, false, true},
        {ApiKind::RechargeCoupon, "RECHARGE-COUPON", "Recharge(Coupon) API failed. (", false, false,
         "/vantor/funding", false,
         &C::FundingUrls, "//funding/balance", 5021, 5022, 5023, 5024, "), Bad XML", "), Invalid XML", "RECHARGE", false, true, true},
        // Its caller walks no list of its own and sets no HA2.
        {ApiKind::RechargeAcctPin, "RECHARGE-ACCTPIN", "Recharge(Account/Pin) API failed. (", false, true,
         nullptr, false,
         &C::FundingUrls, "//funding/balance", 5021, 5022, 5023, 5024, "), Bad XML", "), Invalid XML", "RECHARGE", false, true, true},
        {ApiKind::Cdr, "CDR", "Call History API failed. (", false, false,
         "/vantor/call_history", false,
         &C::CallHistoryUrls, "//call_history", 5026, 5027, 5028, 5029, "), Bad XML", "), Invalid XML", "CDR", false, true, true},
        {ApiKind::DestRate, "DESTRATE", "Rate Lookup API failed. (", false, false,
         "/vantor/destination_rate", false,
         &C::DestinationRateUrls, "//destination_rate/value", 5031, 5032, 5033, 5034, "), Bad XML", "), Invalid XML", "GETRATES", false, true, true},
        {ApiKind::LastCallDetail, "LASTCALLDETAIL", "Last Call Detail API failed. (", false, false,
         "/vantor/last_call", false,
         &C::LastCallUrls, "//last_call/balance", 5036, 5037, 5038, 5039, "), Bad XML", "), Invalid XML", "LASTCALL", false, true, true},
    }};
    // clang-format on
}

// The result refers into the constant table, which lives as long as the program, so a caller may
// keep the reference across a wait.
const ApiKindInfo &KindInfo(ApiKind kind)
{
    for (const ApiKindInfo &info : kinds)
    {
        // Rows are matched by their kind field, not by position, so their order need not follow
        // the enum; with two rows for one kind the first would win.
        if (info.kind == kind)
            return info;
    }
    // Reaching this is undefined behaviour in a release build, so a new ApiKind needs its row, and
    // the array size raised, before it is asked for.
    Q_UNREACHABLE();
}
