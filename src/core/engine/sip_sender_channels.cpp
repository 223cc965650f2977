#include "core/engine/sip_sender_channels.h"

#include <algorithm>
#include <belle-sip/belle-sip.h>
#include <bctoolbox/port.h>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <vector>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/sip_receive_guard.h"

namespace
{
    using SenderClock = std::chrono::steady_clock;

    // A channel made for a sender; it is in this table while it exists.
    struct SenderChannel
    {
        belle_sip_channel_t *channel = nullptr;
        belle_sip_listening_point_t *listeningPoint = nullptr; // once the engine listed it, while that exists
        sockaddr_storage peer{};
        socklen_t peerLength = 0;
        SenderClock::time_point heard;
        SenderClock::duration quietFor{}; // a transaction's life on its stack
    };

    // Process-wide by nature: the replaced routines have no other way in.
    struct ChannelState
    {
        std::mutex mutex;
        std::vector<SenderChannel> senders;
        std::vector<belle_sip_listening_point_t *> watched; // listening points told to say when they go
    };

    ChannelState &channelState()
    {
        static ChannelState state;
        return state;
    }

    void senderChannelGone(void *, belle_sip_object_t *channel)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        std::erase_if(state.senders, [channel](const SenderChannel &sender) {
            return reinterpret_cast<belle_sip_object_t *>(sender.channel) == channel;
        });
    }

    void listeningPointGone(void *, belle_sip_object_t *listeningPoint)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        std::erase(state.watched, reinterpret_cast<belle_sip_listening_point_t *>(listeningPoint));
        for (SenderChannel &sender : state.senders)
        {
            if (reinterpret_cast<belle_sip_object_t *>(sender.listeningPoint) == listeningPoint)
                sender.listeningPoint = nullptr;
        }
    }

    // Whether the engine may let the channel go: its sender silent long
    // enough, the channel still in its listening point's list and open, and
    // that list's reference the only one. Every transaction on a channel
    // holds one, until it is freed, and a dialog keeps its last transaction:
    // a call's channel is never alone.
    bool letGoable(const SenderChannel &sender, SenderClock::time_point now)
    {
        if (!sender.listeningPoint || now - sender.heard < sender.quietFor)
            return false;
        addrinfo peer{};
        peer.ai_family = sender.peer.ss_family;
        peer.ai_addr = reinterpret_cast<sockaddr *>(const_cast<sockaddr_storage *>(&sender.peer));
        peer.ai_addrlen = sender.peerLength;
        if (_belle_sip_listening_point_get_channel(sender.listeningPoint, nullptr, &peer) != sender.channel)
            return false;
        return reinterpret_cast<const belle_sip_object_t *>(sender.channel)->ref == 1;
    }

    // The channel to let go for a new sender, with its listening point; null
    // when every one is in use or was heard of late.
    SenderChannel *quietestUnused(ChannelState &state)
    {
        const auto now = SenderClock::now();
        SenderChannel *quietest = nullptr;
        for (SenderChannel &sender : state.senders)
        {
            if ((!quietest || sender.heard < quietest->heard) && letGoable(sender, now))
                quietest = &sender;
        }
        return quietest;
    }

    // As belle-sip closes a channel it finds idle: its listeners (the
    // engine's provider; no transaction is left on it) are told it is
    // disconnected, then the list lets it go, and with it the last reference.
    void letGo(belle_sip_listening_point_t *listeningPoint, belle_sip_channel_t *channel)
    {
        belle_sip_object_ref(channel);
        belle_sip_channel_force_close(channel);
        belle_sip_listening_point_remove_channel(listeningPoint, channel);
        belle_sip_object_unref(channel);
    }

    SenderClock::duration transactionLife(belle_sip_stack_t *stack)
    {
        const belle_sip_timer_config_t *timers = stack ? belle_sip_stack_get_timer_config(stack) : nullptr;
        const int t1 = timers && timers->T1 > 0 ? timers->T1 : 500;
        return std::chrono::milliseconds(64 * t1);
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
    if (!SipReceiveGuard::guardsSocket(socket) || !peer || peer->ai_addrlen > sizeof(sockaddr_storage))
        return library(stack, socket, bindAddress, localPort, peer);
    ChannelState &state = channelState();
    belle_sip_listening_point_t *room = nullptr;
    belle_sip_channel_t *roomChannel = nullptr;
    {
        std::lock_guard lock(state.mutex);
        if (int(state.senders.size()) >= SipSenderChannels::maxSenders)
        {
            if (SenderChannel *quietest = quietestUnused(state))
            {
                room = quietest->listeningPoint;
                roomChannel = quietest->channel;
            }
        }
    }
    // Outside the lock: the channel's end takes it out of the table.
    if (roomChannel)
        letGo(room, roomChannel);
    {
        std::lock_guard lock(state.mutex);
        if (int(state.senders.size()) >= SipSenderChannels::maxSenders)
        {
            // The engine only peeked at it: taken here, or it would come back.
            char byte = 0;
            ::recv(socket, &byte, sizeof byte, MSG_DONTWAIT);
            SipReceiveGuard::countTurnedAway(SipDatagramGuard::Verdict::TooManySenders);
            return nullptr;
        }
    }
    belle_sip_channel_t *channel = library(stack, socket, bindAddress, localPort, peer);
    if (!channel)
        return nullptr;
    SenderChannel sender;
    sender.channel = channel;
    std::memcpy(&sender.peer, peer->ai_addr, peer->ai_addrlen);
    sender.peerLength = socklen_t(peer->ai_addrlen);
    sender.heard = SenderClock::now();
    sender.quietFor = transactionLife(stack);
    {
        std::lock_guard lock(state.mutex);
        state.senders.push_back(sender);
    }
    belle_sip_object_weak_ref(channel, senderChannelGone, nullptr);
    return channel;
}

extern "C" void belle_sip_listening_point_add_channel(belle_sip_listening_point_t *lp, belle_sip_channel_t *channel)
{
    using Routine = void (*)(belle_sip_listening_point_t *, belle_sip_channel_t *);
    static const auto library = libraryRoutine<Routine>("belle_sip_listening_point_add_channel");
    if (!library)
        return;
    library(lp, channel);
    ChannelState &state = channelState();
    bool watch = false;
    {
        std::lock_guard lock(state.mutex);
        for (SenderChannel &sender : state.senders)
        {
            if (sender.channel != channel)
                continue;
            sender.listeningPoint = lp;
            watch = std::find(state.watched.begin(), state.watched.end(), lp) == state.watched.end();
            if (watch)
                state.watched.push_back(lp);
        }
    }
    if (watch)
        belle_sip_object_weak_ref(lp, listeningPointGone, nullptr);
}

namespace SipSenderChannels
{
    int senderChannels()
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        return int(state.senders.size());
    }

    bool hasChannel(const sockaddr *sender)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        return std::any_of(state.senders.begin(), state.senders.end(), [sender](const SenderChannel &known) {
            return bctbx_sockaddr_equals(reinterpret_cast<const sockaddr *>(&known.peer), sender);
        });
    }

    void heard(const void *channel)
    {
        ChannelState &state = channelState();
        std::lock_guard lock(state.mutex);
        for (SenderChannel &sender : state.senders)
        {
            if (sender.channel == channel)
                sender.heard = SenderClock::now();
        }
    }

    bool engaged()
    {
        // What the engine's libraries resolve the names to.
        return dlsym(RTLD_DEFAULT, "belle_sip_channel_new_udp_with_addr")
                   == reinterpret_cast<void *>(&belle_sip_channel_new_udp_with_addr)
               && dlsym(RTLD_DEFAULT, "belle_sip_listening_point_add_channel")
                      == reinterpret_cast<void *>(&belle_sip_listening_point_add_channel);
    }
}
