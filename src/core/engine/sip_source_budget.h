#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// A share of the engine's time for each sender of SIP datagrams, so that a
// burst from one address cannot starve the others: what the engine spends on
// a sender's datagram is charged to it afterwards, and a sender whose share is
// spent is not heard until it has refilled. A fixed table of the senders seen
// last; a new one takes the place of the one heard from longest ago.
class SipSourceBudget final
{
public:
    using Clock = std::chrono::steady_clock;
    using Spent = std::chrono::microseconds;

    // A transport address, by its bytes: family, port, address.
    struct Source
    {
        std::uint16_t family = 0;
        std::uint16_t port = 0;
        std::array<std::uint8_t, 16> address{};
        bool operator==(const Source &) const = default;
    };

    // A quarter of one core over time, and a full second at once: far more
    // than a SIP server's traffic costs (about 1 ms a message).
    static constexpr Spent share{250'000}; // per second
    static constexpr Spent burst{1'000'000};
    static constexpr std::size_t tracked = 64;

    // Whether the sender may be heard now.
    bool admit(const Source &source, Clock::time_point now);
    // What the engine spent on the sender's last datagram.
    void charge(const Source &source, Spent spent, Clock::time_point now);

private:
    struct Entry
    {
        Source source;
        Spent left = burst;
        Clock::time_point refilled{};
        bool used = false;
    };
    Entry &entryFor(const Source &source, Clock::time_point now);
    static void refill(Entry &entry, Clock::time_point now);

    std::array<Entry, tracked> m_entries{};
};
