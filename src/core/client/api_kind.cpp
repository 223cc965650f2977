/*
 * Holds one constant record for each kind of service request and finds it by kind, so the request
 * code can stay the same for them all. ApiClient::ApiRequest takes the log heading and the parts
 * of the transport failure line from it. The remaining fields describe where a request goes, which
 * XPath marks a successful answer and which codes and texts belong to a bad one. The list field is
 * a pointer to a member of ServiceConfig: it names a URL list without holding one, and has to be
 * applied to a configuration object to reach the addresses.
 */
#include "core/client/api_kind.h"

#include <array>

#include "core/settings/service_config.h"

namespace
{
    using C = ServiceConfig;

    // clang-format off
    constexpr std::array<ApiKindInfo, 9> kinds = {{
        {
            .kind = ApiKind::Auth1, .name = "AUTH-1",
            .failurePrefix = "Authentication API (1) failed. (", .failureLineHasNumber = true, .failureCodeUnknown = false,
            .defaultPath = nullptr, .alwaysDefaultPath = false,
            .list = &C::AuthUrls, .successXPath = "//authenticate/nonce",
            .criticalCode = 5001, .badXmlCode = 5002, .invalidXmlCode = 5003, .blankCode = 5004,
            .badXmlText = "),Bad XML", .invalidXmlText = "),Invalid XML",
            .rotationListName = "AUTH", .stopsWhenExiting = false, .dashesAfterBlank = false,
        },
        {
            .kind = ApiKind::Auth2, .name = "AUTH-2",
            .failurePrefix = "Authentication API (2) failed. (", .failureLineHasNumber = true, .failureCodeUnknown = false,
            .defaultPath = "/auth", .alwaysDefaultPath = true,
            .list = &C::AuthUrls, .successXPath = "//authenticate/session_id",
            .criticalCode = 5006, .badXmlCode = 5007, .invalidXmlCode = 5008, .blankCode = 5009,
            .badXmlText = "),Bad XML", .invalidXmlText = "),Invalid XML",
            .rotationListName = "AUTH", .stopsWhenExiting = false, .dashesAfterBlank = false,
        },
        {
            .kind = ApiKind::Provision, .name = "PROVISION",
            .failurePrefix = "Provision API failed. (", .failureLineHasNumber = true, .failureCodeUnknown = false,
            .defaultPath = "/vantor/provision", .alwaysDefaultPath = false,
            .list = &C::ProvisionUrls, .successXPath = "//encryption/server",
            .criticalCode = 5011, .badXmlCode = 5012, .invalidXmlCode = 5013, .blankCode = 5014,
            .badXmlText = "),Bad XML", .invalidXmlText = "),Invalid XML",
            .rotationListName = nullptr, .stopsWhenExiting = false, .dashesAfterBlank = true,
        },
        {
            .kind = ApiKind::Balance, .name = "BALANCE",
            .failurePrefix = "Balance API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = false,
            .defaultPath = "/vantor/balance", .alwaysDefaultPath = false,
            .list = &C::BalanceUrls, .successXPath = "//balance/value",
            .criticalCode = 5016, .badXmlCode = 5017, .invalidXmlCode = 5018, .blankCode = 5019,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            .rotationListName = nullptr, .stopsWhenExiting = false, .dashesAfterBlank = true,
        },
        {
            .kind = ApiKind::RechargeCoupon, .name = "RECHARGE-COUPON",
            .failurePrefix = "Recharge(Coupon) API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = false,
            .defaultPath = "/vantor/funding", .alwaysDefaultPath = false,
            .list = &C::FundingUrls, .successXPath = "//funding/balance",
            .criticalCode = 5021, .badXmlCode = 5022, .invalidXmlCode = 5023, .blankCode = 5024,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            .rotationListName = "RECHARGE", .stopsWhenExiting = true, .dashesAfterBlank = true,
        },
        // Its caller walks no list of its own and sets no HA2.
        {
            .kind = ApiKind::RechargeAcctPin, .name = "RECHARGE-ACCTPIN",
            .failurePrefix = "Recharge(Account/Pin) API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = true,
            .defaultPath = nullptr, .alwaysDefaultPath = false,
            .list = &C::FundingUrls, .successXPath = "//funding/balance",
            .criticalCode = 5021, .badXmlCode = 5022, .invalidXmlCode = 5023, .blankCode = 5024,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            .rotationListName = "RECHARGE", .stopsWhenExiting = true, .dashesAfterBlank = true,
        },
        {
            .kind = ApiKind::Cdr, .name = "CDR",
            .failurePrefix = "Call History API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = false,
            .defaultPath = "/vantor/call_history", .alwaysDefaultPath = false,
            .list = &C::CallHistoryUrls, .successXPath = "//call_history",
            .criticalCode = 5026, .badXmlCode = 5027, .invalidXmlCode = 5028, .blankCode = 5029,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            // Rotated by its caller, only for an answer that holds a call.
            .rotationListName = nullptr, .stopsWhenExiting = true, .dashesAfterBlank = true,
        },
        {
            .kind = ApiKind::DestRate, .name = "DESTRATE",
            .failurePrefix = "Rate Lookup API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = false,
            .defaultPath = "/vantor/destination_rate", .alwaysDefaultPath = false,
            .list = &C::DestinationRateUrls, .successXPath = "//destination_rate/value",
            .criticalCode = 5031, .badXmlCode = 5032, .invalidXmlCode = 5033, .blankCode = 5034,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            .rotationListName = "GETRATES", .stopsWhenExiting = true, .dashesAfterBlank = true,
        },
        {
            .kind = ApiKind::LastCallDetail, .name = "LASTCALLDETAIL",
            .failurePrefix = "Last Call Detail API failed. (", .failureLineHasNumber = false, .failureCodeUnknown = false,
            .defaultPath = "/vantor/last_call", .alwaysDefaultPath = false,
            .list = &C::LastCallUrls, .successXPath = "//last_call/balance",
            .criticalCode = 5036, .badXmlCode = 5037, .invalidXmlCode = 5038, .blankCode = 5039,
            .badXmlText = "), Bad XML", .invalidXmlText = "), Invalid XML",
            .rotationListName = "LASTCALL", .stopsWhenExiting = true, .dashesAfterBlank = true,
        },
    }};
    // clang-format on
}

// The reference points into a constant table that lives as long as the program, so a coroutine may
// keep it across a co_await, as ApiRequest does. Some pointers in a record are null and need a
// test before use: defaultPath for Auth1 and RechargeAcctPin, rotationListName for Provision,
// Balance and Cdr. Both recharge kinds share the codes 5021 to 5024, so a code alone does not tell
// them apart.
const ApiKindInfo &kindInfo(ApiKind kind)
{
    // The search goes by each record's own kind, so the table need not follow the order of the
    // enumeration; Cdr, for example, is found at the seventh record. The loop variable must stay a
    // reference: with a copy, the function would return a reference to a local that is gone.
    for (const ApiKindInfo &info : kinds)
    {
        // The first match wins, so a second record for the same kind would never be used. A new
        // kind needs its own record and a larger array size; a size larger than the number of
        // records would fill the rest with zeroed records whose pointers are null.
        if (info.kind == kind)
            return info;
    }
    // Reached only by a value without a record, such as a new enumerator not yet added to the
    // table. Callers get no failure to test for, and going past this point is undefined behaviour,
    // so the enumeration and the table must be changed together.
    Q_UNREACHABLE();
}
