#pragma once

#include <array>
#include <cstdint>
#include <sys/socket.h>
#include <sys/types.h>

#include "core/engine/sip_datagram_guard.h"

// The engine's UDP channel takes each datagram through bctbx_recvfrom, and
// that call reaches this replacement (see engine_patches.cpp for how). On a
// guarded port every datagram is inspected (SipDatagramGuard), and its sender
// must have some of its share of the engine left (SipSourceBudget), before
// the parser sees it; one that fails is consumed here and the channel is told
// that nothing came.
extern "C" ssize_t bctbx_recvfrom(int socket, void *buffer, size_t length, int flags, struct sockaddr *address,
                                  socklen_t *addressLength);
// The channel's handling of what it received (belle_sip_channel_process_data,
// declared in library_internals.h) is replaced too, to measure it: the engine
// thread's time spent on a datagram is charged to its sender, and the
// sender's channel counts as heard (SipSenderChannels).

namespace SipReceiveGuard
{
    using Counts = std::array<std::uint64_t, SipDatagramGuard::verdictCount>;

    // Datagrams received on this local UDP port are guarded (the engine's
    // SIP port); release when the engine stops.
    void guardPort(int port);
    void releasePort(int port);

    // Datagrams by verdict since the process started, over every port.
    Counts counts();

    // Whether the socket is bound to a guarded port; a datagram turned away
    // elsewhere (SipSenderChannels) is counted here with the rest.
    bool guardsSocket(int socket);
    void countTurnedAway(SipDatagramGuard::Verdict verdict);

    // For what another receive routine hands the engine (SipStreamGuard):
    // whether the sender has some of its share of the engine left, and that
    // what the engine's channel spends on what it is handed now is charged
    // to that sender.
    bool admitSender(const sockaddr_storage &from);
    void chargeSender(const sockaddr_storage &from);

    // Off only for the benchmark that measures the guard's cost.
    void setEnabled(bool enabled);
    bool enabled();

    // True when the engine's receive routine is this one.
    bool engaged();
}
