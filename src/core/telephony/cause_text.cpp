/*
 * Turns a cause number into its text by searching one fixed table, and cuts that text short for
 * the status line.
 */
#include "core/telephony/cause_text.h"

#include <array>
#include <utility>

namespace
{
    // A comma is a separator here: causeSummary drops everything from the first one on. The
    // array's size is written out, so it must change together with the entries.
    constexpr std::array<std::pair<int, const char *>, 15> causes = {{
        {0, "No response from server (4033)"},
        {1, "CAUSE_NORMAL"},
        {7, "Unable to contact server (4034),CAUSE_BAD_ADDRESS"},
        {8, "Unable to contact server (4035),CAUSE_BUSY"},
        {9, "Unable to contact server (4036),CAUSE_RESOURCE_LIMIT"},
        {10, "Unable to contact server (4037),CAUSE_NETWORK_ERROR"},
        {12, "Unable to contact server (4038),CAUSE_NO_RESPONSE"},
        {20, "No response from server (4004),CAUSE_NO_RESPONSE_TRP"},
        {26, "Unable to contact server (4039),CAUSE_UNKNOWN_STATUS_CODE"},
        {28, "Unable to contact server (4040),CAUSE_TRANSACTION_DOES_NOT_EXIST"},
        {29, "Unable to contact server (4041),CAUSE_CANCEL"},
        {4001, "No response from server (4001)"},
        {24001, "Unable to contact server (4032)"},
        {24002, "Invalid username or password (4003)"},
        {24003, "No response from server (4002)"},
    }};
}

QString CauseText(int cause)
{
    for (const auto &[code, text] : causes)
    {
        if (code == cause)
            return QString::fromLatin1(text);
    }
    return {};
}

QString causeSummary(int cause)
{
    // Cause 10 gives "Unable to contact server (4037)"; cause 0 has no comma and comes back whole,
    // and an unknown cause stays empty.
    return CauseText(cause).section(u',', 0, 0);
}
