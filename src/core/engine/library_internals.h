#pragma once

#include <stddef.h>
#include <sys/socket.h>

// Routines of the SIP engine's libraries that the program replaces (see
// engine_patches.cpp) or calls although no installed header declares them:
// declared here as the 5.1 sources have them (liblinphone's sal, belle-sip's
// channel.h). Nothing checks such a declaration against the library when the
// program is built, so CMake accepts only the releases these were taken from,
// and links a small program against this header to see that each still exists
// (cmake/EngineLibraries.cmake).

typedef struct _LinphoneCore LinphoneCore;
typedef struct _belle_sip_message belle_sip_message_t;
typedef struct belle_sip_stack belle_sip_stack_t;
typedef struct belle_sip_channel belle_sip_channel_t;
typedef struct belle_sip_listening_point belle_sip_listening_point_t;
typedef struct belle_sip_hop belle_sip_hop_t;
struct addrinfo;

extern "C"
{
    // Called: the core's SIP stack (its sal and the belle-sip stack inside),
    // in whose main loop the engine thread sleeps, so that it wakes on the SIP
    // sockets and the stack's timers instead of on a fixed cadence.
    void *linphone_core_get_sal(LinphoneCore *core);
    void *sal_get_stack_impl(void *sal);

    // belle-sip: the channel a listening point holds for a peer's address
    // (one it holds and has not closed), or null.
    belle_sip_channel_t *_belle_sip_listening_point_get_channel(belle_sip_listening_point_t *lp,
                                                                const belle_sip_hop_t *hop, const struct addrinfo *addr);
    // belle-sip: a channel closed on purpose (its listeners told it is
    // disconnected), and a channel taken out of its listening point's list,
    // with the reference the list held.
    void belle_sip_channel_force_close(belle_sip_channel_t *channel);
    void belle_sip_listening_point_remove_channel(belle_sip_listening_point_t *lp, belle_sip_channel_t *channel);

    // Replaced, as the rest below.
    // liblinphone: an address (a SalAddress, belle-sip's header address) as text.
    char *sal_address_as_string(const void *address);
    char *sal_address_as_string_uri_only(const void *address);

    // belle-sip: a message queued for sending on a channel.
    int belle_sip_channel_queue_message(belle_sip_channel_t *channel, belle_sip_message_t *message);
    // belle-sip: a channel's handling of what its socket received.
    int belle_sip_channel_process_data(belle_sip_channel_t *channel, unsigned int events);
    // belle-sip: the UDP channel made for a new peer of the SIP socket.
    belle_sip_channel_t *belle_sip_channel_new_udp_with_addr(belle_sip_stack_t *stack, int socket,
                                                             const char *bindAddress, int localPort,
                                                             const struct addrinfo *peer);
    // belle-sip: a channel put into its listening point's list.
    void belle_sip_listening_point_add_channel(belle_sip_listening_point_t *lp, belle_sip_channel_t *channel);
    // belle-sip: the stream channel made for a connection its TCP listening point accepted.
    belle_sip_channel_t *belle_sip_stream_channel_new_child(belle_sip_stack_t *stack, int socket,
                                                            struct sockaddr *remoteAddress, socklen_t length);
}
