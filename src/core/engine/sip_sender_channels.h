#pragma once

// The engine (belle-sip) gives every address that sends to its SIP port a
// channel of its own, with a 64 KB buffer, and on a desktop never lets one go
// (its clean-up of idle channels runs only on a mobile push): answered
// requests from many ports would take the memory. The routine that makes
// such a channel (belle_sip_channel_new_udp_with_addr, declared in
// library_internals.h), replaced from inside the program (see
// engine_patches.cpp for how), bounds that: a new sender gets a channel only
// while fewer than maxSenders have one. The channels the engine makes to
// send, to its servers among them, are not counted and never refused.

namespace SipSenderChannels
{
    // Far more than the servers a phone hears; 8 MB of buffers.
    constexpr int maxSenders = 128;

    // Channels of senders that exist now, over every engine.
    int senderChannels();

    // True when the engine's channel maker is this one.
    bool engaged();
}
