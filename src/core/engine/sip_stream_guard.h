#pragma once

#include <chrono>
#include <sys/socket.h>
#include <sys/types.h>

// The engine listens for SIP over TCP on its SIP port as well, and its stream
// channel reads what a connection sends through bctbx_recv; both that call
// and the maker of a channel for an accepted connection
// (belle_sip_stream_channel_new_child, declared in library_internals.h) are
// replaced from inside the program (see engine_patches.cpp for how). Without
// them one message of 5 KB over TCP (a long Request-URI) takes gigabytes and
// wedges the engine, and every connection left open takes a socket and about
// 90 KB for an hour.
//
// What a connection to the guarded port sends is held here until a whole
// message has come (SipDatagramGuard::frame); each message must pass the
// datagram guard's checks and its sender's share of the engine before the
// parser sees it, and a connection that sends one that does not is closed. A
// message must be whole within wholeWithin of its first byte. At most
// maxConnections are kept: a new one closes the one that brought no whole
// message for longest.
extern "C" ssize_t bctbx_recv(int socket, void *buffer, size_t length, int flags);

namespace SipStreamGuard
{
    // Far more than the servers a phone hears over TCP.
    constexpr int maxConnections = 32;
    constexpr std::chrono::seconds wholeWithin{30};

    // Accepted connections on a guarded port whose channel exists now.
    int connections();

    // True when the engine's stream reads and its maker of a channel for an
    // accepted connection are these.
    bool engaged();
}
