/*
 * Limits the channels made for senders on a guarded port by defining the library's channel maker
 * under its own name. A place is counted before the library is called, and given back at once when
 * that returns null, or else by a weak-reference callback when the channel is destroyed. The count
 * is process-wide, so all stacks share one limit.
 */
#include "core/engine/sip_sender_channels.h"

#include <belle-sip/belle-sip.h>
#include <dlfcn.h>
#include <mutex>
#include <sys/socket.h>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/sip_receive_guard.h"

namespace
{
    // Process-wide by nature: the replaced routine has no other way in.
    struct ChannelState
    {
        std::mutex mutex;
        int senders = 0;
    };

    ChannelState &channelState()
    {
        static ChannelState state;
        return state;
    }

    // Gives one place back. It takes the mutex itself, so a caller must not hold it.
    void senderChannelGone(void *, belle_sip_object_t *)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        --state.senders;
    }
}

extern "C" belle_sip_channel_t *belle_sip_channel_new_udp_with_addr(belle_sip_stack_t *stack, int socket,
                                                                    const char *bindAddress, int localPort,
                                                                    const struct addrinfo *peer)
{
    using Routine = belle_sip_channel_t *(*)(belle_sip_stack_t *, int, const char *, int, const struct addrinfo *);
    static const auto library = libraryRoutine<Routine>("belle_sip_channel_new_udp_with_addr");
    if (!library)
        return nullptr;
    ChannelState &state = channelState();
    const bool guarded = SipReceiveGuard::guardsSocket(socket);
    if (guarded)
    {
        std::lock_guard lock(state.mutex);
        // With 127 counted, a new sender still gets in and makes 128; the next is turned away.
        // Reading one byte removes the whole datagram, as a UDP receive discards what the buffer
        // does not take.
        if (state.senders >= SipSenderChannels::maxSenders)
        {
            // The engine only peeked at it: taken here, or it would come back.
            char byte = 0;
            ::recv(socket, &byte, sizeof byte, MSG_DONTWAIT);
            SipReceiveGuard::countTurnedAway(SipDatagramGuard::Verdict::TooManySenders);
            return nullptr;
        }
        // Counted under the same lock as the check, so two threads cannot both take the last
        // place.
        ++state.senders;
    }
    // Called without the mutex: a counted channel destroyed in here would run senderChannelGone,
    // which locks it on this same thread.
    belle_sip_channel_t *channel = library(stack, socket, bindAddress, localPort, peer);
    if (guarded)
    {
        if (channel)
            belle_sip_object_weak_ref(channel, senderChannelGone, nullptr);
        else
            senderChannelGone(nullptr, nullptr);
    }
    return channel;
}

namespace SipSenderChannels
{
    int senderChannels()
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        return state.senders;
    }

    bool engaged()
    {
        // What the engine's libraries resolve the name to.
        return dlsym(RTLD_DEFAULT, "belle_sip_channel_new_udp_with_addr")
               == reinterpret_cast<void *>(&belle_sip_channel_new_udp_with_addr);
    }
}
