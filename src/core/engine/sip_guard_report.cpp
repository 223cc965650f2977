/*
 * Turns the guard's running totals into log lines by comparing each verdict's count with the value
 * last written out, which starts at the totals given to the constructor.
 */
#include "core/engine/sip_guard_report.h"

SipGuardReport::SipGuardReport(const SipReceiveGuard::Counts &start)
    : m_reported(start)
{
}

std::vector<std::string> SipGuardReport::lines(const SipReceiveGuard::Counts &counts, Clock::time_point now)
{
    std::vector<std::string> out;
    for (std::size_t kind = 0; kind < counts.size(); ++kind)
    {
        const auto verdict = SipDatagramGuard::Verdict(kind);
        if (verdict == SipDatagramGuard::Verdict::Pass || counts[kind] <= m_reported[kind])
            continue;
        // A count held back leaves m_reported alone and so joins the next line: 3 more at 20 s
        // come out as 3 at the first call from 60 s on. m_saidOnce is needed because a zero time
        // point may lie less than a minute back.
        if (m_saidOnce[kind] && now - m_said[kind] < interval)
            continue;
        const std::uint64_t count = counts[kind] - m_reported[kind];
        out.push_back("SIP guard: " + std::to_string(count) + (count == 1 ? " datagram" : " datagrams")
                      + " turned away, " + SipDatagramGuard::describe(verdict));
        m_reported[kind] = counts[kind];
        m_said[kind] = now;
        m_saidOnce[kind] = true;
    }
    return out;
}
