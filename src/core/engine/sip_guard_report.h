#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/engine/sip_receive_guard.h"

// What the SIP guard turned away, for the diagnostic log: one line per kind,
// at most once an interval, with the count since that kind's last line.
class SipGuardReport final
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds interval{60};

    // start: the counts when the engine started; what came before is not ours.
    explicit SipGuardReport(const SipReceiveGuard::Counts &start);

    std::vector<std::string> lines(const SipReceiveGuard::Counts &counts, Clock::time_point now);

private:
    SipReceiveGuard::Counts m_reported{};
    std::array<Clock::time_point, SipDatagramGuard::verdictCount> m_said{};
    std::array<bool, SipDatagramGuard::verdictCount> m_saidOnce{};
};
