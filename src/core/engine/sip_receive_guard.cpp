/*
 * Receives the engine's datagrams in place of the library's routine, judges each by sender budget
 * and then by content, and hands on only those that pass. bctbx_recvfrom notes a passed datagram's
 * sender in a thread-local, which belle_sip_channel_process_data clears before it runs the
 * library's handling and reads afterwards to charge that sender the CPU time spent. Both must
 * therefore run on the same thread, the receive inside the handling. One process-wide state holds
 * the guarded ports and the budget, under one mutex, and the verdict counts, which are atomics
 * outside it.
 */
#include "core/engine/sip_receive_guard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string_view>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/sip_sender_channels.h"
#include "core/engine/sip_source_budget.h"

namespace
{
    using Verdict = SipDatagramGuard::Verdict;
    using ReceiveFrom = ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *);

    ReceiveFrom libraryReceiveFrom()
    {
        // Looked up once; a null result is kept as well, and receive then calls the system's
        // recvfrom.
        static const auto routine = libraryRoutine<ReceiveFrom>("bctbx_recvfrom");
        return routine;
    }

    ssize_t receive(int socket, void *buffer, size_t length, int flags, sockaddr *address, socklen_t *addressLength)
    {
        if (const ReceiveFrom library = libraryReceiveFrom())
            return library(socket, buffer, length, flags, address, addressLength);
        return ::recvfrom(socket, buffer, length, flags, address, addressLength);
    }

    // Process-wide by nature: the replaced routine has no other way in.
    struct GuardState
    {
        std::mutex mutex;
        // Zero marks a free slot. Read and written under mutex, like budget.
        std::array<int, 8> ports{};
        SipSourceBudget budget;
        std::array<std::atomic<std::uint64_t>, SipDatagramGuard::verdictCount> counts{};
        std::atomic<bool> enabled{true};
    };

    GuardState &guardState()
    {
        static GuardState state;
        return state;
    }

    std::chrono::microseconds threadTime()
    {
        // CPU time of this thread only, so waiting and other threads' work are not billed. 2 s and
        // 1,500,000 ns give 2,001,500 microseconds.
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::microseconds(std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
    }

    int localPort(int socket)
    {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &length) != 0)
            return 0;
        if (local.ss_family == AF_INET)
            return ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
        if (local.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port);
        return 0;
    }

    bool guarded(GuardState &state, int socket)
    {
        const int port = localPort(socket);
        // Zero means the port could not be told. It must not reach the loop, where it would match
        // any free slot.
        if (port <= 0)
            return false;
        std::lock_guard lock(state.mutex);
        for (int guardedPort : state.ports)
        {
            if (guardedPort == port)
                return true;
        }
        return false;
    }

    SipSourceBudget::Source sourceOf(const sockaddr_storage &from)
    {
        SipSourceBudget::Source source;
        source.family = from.ss_family;
        // Ports are kept in host order and addresses as the raw network bytes; IPv4 fills only the
        // first four. Another family leaves just the family set.
        if (from.ss_family == AF_INET)
        {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(from);
            source.port = ntohs(v4.sin_port);
            std::memcpy(source.address.data(), &v4.sin_addr, sizeof v4.sin_addr);
        }
        else if (from.ss_family == AF_INET6)
        {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(from);
            source.port = ntohs(v6.sin6_port);
            std::memcpy(source.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
        }
        return source;
    }

    void count(GuardState &state, Verdict verdict)
    {
        // Relaxed is enough: each counter stands alone and orders no other data. Pass is counted
        // too.
        state.counts[std::size_t(verdict)].fetch_add(1, std::memory_order_relaxed);
    }

    // The sender of the datagram the engine's channel is handling on this
    // thread: what the handling costs is that sender's.
    thread_local std::optional<SipSourceBudget::Source> handled;

    // The verdict on one datagram.
    Verdict judge(GuardState &state, std::string_view datagram, std::size_t size, const sockaddr_storage &from)
    {
        const SipSourceBudget::Source source = sourceOf(from);
        {
            // The budget comes first, so a sender without any left costs no inspection, and even a
            // malformed datagram of its counts as OverBudget. The lock ends before inspect, which
            // needs no shared state.
            std::lock_guard lock(state.mutex);
            if (!state.budget.admit(source, SipSourceBudget::Clock::now()))
                return Verdict::OverBudget;
        }
        const Verdict verdict = SipDatagramGuard::inspect(datagram, size);
        if (verdict == Verdict::Pass)
            handled = source;
        return verdict;
    }
}

extern "C" ssize_t bctbx_recvfrom(int socket, void *buffer, size_t length, int flags, sockaddr *address,
                                  socklen_t *addressLength)
{
    GuardState &state = guardState();
    // guarded takes and frees the mutex itself, so judge can lock it again later. A datagram
    // passed through here is not judged, counted or charged.
    if (!state.enabled.load(std::memory_order_relaxed) || !guarded(state, socket))
        return receive(socket, buffer, length, flags, address, addressLength);

    // The sender's address is needed even when the caller does not ask.
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC: the datagram's real length, however much the buffer took.
    const ssize_t size = receive(socket, buffer, length, flags | MSG_TRUNC, reinterpret_cast<sockaddr *>(&from),
                                 &fromLength);
    // Nothing was received: errno is still the one receive left, and no verdict is counted.
    if (size < 0)
        return size;
    // With a 4,096-byte buffer and a 9,000-byte datagram, size is 9,000 and taken 4,096. The view
    // must end at taken, while inspect gets size as well and can see that it is over maxDatagram.
    const std::size_t taken = std::min(std::size_t(size), length);
    const std::string_view datagram(static_cast<const char *>(buffer), taken);
    const Verdict verdict = judge(state, datagram, std::size_t(size), from);
    count(state, verdict);
    if (verdict == Verdict::Pass)
    {
        if (address && addressLength)
        {
            // As recvfrom does, copies no more than the caller has room for but reports the full
            // address length.
            const socklen_t copied = std::min(*addressLength, fromLength);
            std::memcpy(address, &from, copied);
            *addressLength = fromLength;
        }
        return ssize_t(taken);
    }
    // The answer leaves by the socket the request came in on, without blocking, and a failed send
    // is ignored. errno is set only afterwards, because sendto may change it.
    if (verdict == Verdict::Unserved)
    {
        const std::string answer = SipDatagramGuard::refusal(datagram);
        if (!answer.empty())
            ::sendto(socket, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
    // Consumed: to the channel it is as if nothing had come.
    errno = EWOULDBLOCK;
    return -1;
}

extern "C" int belle_sip_channel_process_data(belle_sip_channel_t *channel, unsigned int events)
{
    using Routine = int (*)(belle_sip_channel_t *, unsigned int);
    static const auto library = libraryRoutine<Routine>("belle_sip_channel_process_data");
    if (!library)
        return 0;
    // Drops a sender left by an earlier receive outside this call, which would otherwise be
    // charged for this one.
    handled.reset();
    const auto before = threadTime();
    // Run without the mutex: the library comes back into bctbx_recvfrom on this thread, which
    // locks it.
    const int result = library(channel, events);
    if (handled)
    {
        // Only what passed keeps a sender's channel from being let go.
        SipSenderChannels::heard(channel);
        // One handling is charged at most a full burst, however long it took.
        const auto spent = std::min(threadTime() - before, SipSourceBudget::burst);
        GuardState &state = guardState();
        std::lock_guard lock(state.mutex);
        state.budget.charge(*handled, spent, SipSourceBudget::Clock::now());
        handled.reset();
    }
    return result;
}

namespace SipReceiveGuard
{
    void guardPort(int port)
    {
        GuardState &state = guardState();
        std::lock_guard lock(state.mutex);
        // The whole table is searched before a slot is taken, since a free one may come before the
        // port's own. A port guarded twice holds one slot, so a single release ends its guarding.
        for (int &slot : state.ports)
        {
            if (slot == port)
                return;
        }
        for (int &slot : state.ports)
        {
            if (slot == 0)
            {
                slot = port;
                return;
            }
        }
    }

    void releasePort(int port)
    {
        GuardState &state = guardState();
        std::lock_guard lock(state.mutex);
        for (int &slot : state.ports)
        {
            if (slot == port)
                slot = 0;
        }
    }

    Counts counts()
    {
        Counts out{};
        GuardState &state = guardState();
        // Each counter is read on its own, so datagrams judged meanwhile may show in some counts
        // and not in others.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = state.counts[i].load(std::memory_order_relaxed);
        return out;
    }

    bool guardsSocket(int socket)
    {
        return guarded(guardState(), socket);
    }

    void countTurnedAway(SipDatagramGuard::Verdict verdict)
    {
        count(guardState(), verdict);
    }

    bool admitSender(const sockaddr_storage &from)
    {
        GuardState &state = guardState();
        std::lock_guard lock(state.mutex);
        // Leaves counting to the caller, which can report a refusal through countTurnedAway.
        return state.budget.admit(sourceOf(from), SipSourceBudget::Clock::now());
    }

    void chargeSender(const sockaddr_storage &from)
    {
        // Takes effect only when called on the engine's thread during the channel's handling;
        // before it, the reset there would drop the sender. A later call replaces the earlier
        // sender.
        handled = sourceOf(from);
    }

    void setEnabled(bool enabled)
    {
        // Switches only the judging in bctbx_recvfrom; admitSender and chargeSender do not look at
        // it.
        guardState().enabled.store(enabled);
    }

    bool enabled()
    {
        return guardState().enabled.load(std::memory_order_relaxed);
    }

    bool engaged()
    {
        // What the engine's libraries resolve the name to.
        return dlsym(RTLD_DEFAULT, "bctbx_recvfrom") == reinterpret_cast<void *>(&bctbx_recvfrom);
    }
}
