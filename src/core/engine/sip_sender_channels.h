#pragma once

#include <sys/socket.h>

// The engine (belle-sip) gives every address that sends to its SIP port a
// channel of its own, with a 64 KB buffer, and on a desktop keeps each until
// it has been silent for an hour: answered requests from many ports would
// take the memory. The routine that makes such a channel
// (belle_sip_channel_new_udp_with_addr, declared in library_internals.h),
// replaced from inside the program (see engine_patches.cpp for how), bounds
// that at maxSenders. A new sender at the bound takes the place of the sender
// heard from longest ago, if that one has been silent for as long as a SIP
// transaction lives (64 times the stack's T1) and nothing of the engine uses
// its channel any more (no transaction, none kept by a call's dialog): the
// engine closes that channel as it closes one it finds idle. Otherwise the
// new sender is not heard. The engine's channel list is learnt through the
// replaced belle_sip_listening_point_add_channel. The channels the engine
// makes to send, to its servers among them, are not counted and never
// refused or closed here.

namespace SipSenderChannels
{
    // Far more than the servers a phone hears; 8 MB of buffers.
    constexpr int maxSenders = 128;

    // Channels of senders that exist now, over every engine.
    int senderChannels();

    // Whether the sender at this address has a channel now.
    bool hasChannel(const sockaddr *sender);

    // What the channel's sender sent passed the guard now (called on the
    // engine's thread for every channel it handles).
    void heard(const void *channel);

    // True when the engine's channel maker is this one.
    bool engaged();
}
