/*
 * Keeps a time allowance for each sender in a fixed table. Both admit and charge go through
 * entryFor, which refills a known sender up to now or gives a new one a full burst.
 */
#include "core/engine/sip_source_budget.h"

#include <algorithm>

SipSourceBudget::Entry &SipSourceBudget::entryFor(const Source &source, Clock::time_point now)
{
    Entry *oldest = &m_entries.front();
    for (Entry &entry : m_entries)
    {
        if (entry.used && entry.source == source)
        {
            refill(entry, now);
            return entry;
        }
        // An unused slot wins over a used one. Otherwise the oldest refill time goes, which also
        // tells when a sender was last looked up.
        if (!entry.used || (oldest->used && entry.refilled < oldest->refilled))
            oldest = &entry;
    }
    *oldest = Entry{source, burst, now, true};
    return *oldest;
}

void SipSourceBudget::refill(Entry &entry, Clock::time_point now)
{
    if (now <= entry.refilled)
        return;
    const auto elapsed = std::chrono::duration_cast<Spent>(now - entry.refilled);
    // Two seconds at 250,000 a second add 500,000; the cap at burst keeps a long silence from
    // saving up more than one second.
    entry.left = std::min(burst, entry.left + Spent(elapsed.count() * share.count() / 1'000'000));
    entry.refilled = now;
}

bool SipSourceBudget::admit(const Source &source, Clock::time_point now)
{
    // Anything above zero is enough, as the cost is known only afterwards and may then lead into
    // debt.
    return entryFor(source, now).left > Spent::zero();
}

void SipSourceBudget::charge(const Source &source, Spent spent, Clock::time_point now)
{
    Entry &entry = entryFor(source, now);
    // A debt of at most one burst: four seconds of silence pay it back.
    entry.left = std::max(-burst, entry.left - spent);
}
