#include "core/engine/sip_sender_channels.h"

#include <belle-sip/belle-sip.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/socket.h>

#include "core/engine/sip_receive_guard.h"

namespace
{
    // Process-wide by nature: the replaced routines have no other way in.
    struct ChannelState
    {
        std::mutex mutex;
        int senders = 0;
        std::map<belle_sip_stack_t *, belle_sip_provider_t *> providers;
    };

    ChannelState &channelState()
    {
        static ChannelState state;
        return state;
    }

    template <typename Routine> Routine libraryRoutine(const char *name)
    {
        return reinterpret_cast<Routine>(dlsym(RTLD_NEXT, name));
    }

    void senderChannelGone(void *, belle_sip_object_t *)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        --state.senders;
    }

    void providerGone(void *stack, belle_sip_object_t *)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        state.providers.erase(static_cast<belle_sip_stack_t *>(stack));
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
        if (state.senders >= SipSenderChannels::maxSenders)
        {
            // The engine only peeked at it: taken here, or it would come back.
            char byte = 0;
            ::recv(socket, &byte, sizeof byte, MSG_DONTWAIT);
            SipReceiveGuard::countTurnedAway(SipDatagramGuard::Verdict::TooManySenders);
            return nullptr;
        }
        ++state.senders;
    }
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

extern "C" belle_sip_provider_t *belle_sip_stack_create_provider(belle_sip_stack_t *stack,
                                                                 belle_sip_listening_point_t *point)
{
    using Routine = belle_sip_provider_t *(*)(belle_sip_stack_t *, belle_sip_listening_point_t *);
    static const auto library = libraryRoutine<Routine>("belle_sip_stack_create_provider");
    if (!library)
        return nullptr;
    belle_sip_provider_t *provider = library(stack, point);
    if (provider)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        state.providers[stack] = provider;
        belle_sip_object_weak_ref(provider, providerGone, stack);
    }
    return provider;
}

namespace SipSenderChannels
{
    void releaseIdle(belle_sip_stack_t *stack, int idleSeconds)
    {
        belle_sip_provider_t *provider = nullptr;
        {
            ChannelState &state = channelState();
            std::lock_guard lock(state.mutex);
            const auto it = state.providers.find(stack);
            if (it == state.providers.end())
                return;
            provider = it->second;
        }
        belle_sip_stack_set_unreliable_connection_timeout(stack, idleSeconds);
        belle_sip_provider_clean_unreliable_channels(provider);
    }

    int senderChannels()
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        return state.senders;
    }
}
