#pragma once

typedef struct belle_sip_stack belle_sip_stack_t;
typedef struct belle_sip_channel belle_sip_channel_t;
typedef struct belle_sip_provider belle_sip_provider_t;
typedef struct belle_sip_listening_point belle_sip_listening_point_t;
struct addrinfo;

// The engine (belle-sip) gives every address that sends to its SIP port a
// channel of its own, with a 64 KB buffer, and on a desktop never lets one go:
// answered requests from many ports would take the memory. Two routines of
// the engine, replaced from inside the program (see engine_patches.cpp for
// how), bound that: a new sender gets a channel only while fewer than
// maxSenders are heard, and the engine's provider is known so that idle
// channels can be let go.
extern "C" belle_sip_channel_t *belle_sip_channel_new_udp_with_addr(belle_sip_stack_t *stack, int socket,
                                                                    const char *bindAddress, int localPort,
                                                                    const struct addrinfo *peer);
extern "C" belle_sip_provider_t *belle_sip_stack_create_provider(belle_sip_stack_t *stack,
                                                                 belle_sip_listening_point_t *point);

namespace SipSenderChannels
{
    // Far more than the servers a phone hears; 8 MB of buffers.
    constexpr int maxSenders = 128;

    // Lets go of the channels of senders not heard for idleSeconds (those
    // the engine sends to itself keep theirs while they answer). Engine
    // thread; never during a call, whose dialog may use any of them.
    void releaseIdle(belle_sip_stack_t *stack, int idleSeconds);

    // Channels of senders that exist now, over every engine.
    int senderChannels();
}
