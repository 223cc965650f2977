/*
 * Sits between the engine's TCP reads and its SIP parser, so that on guarded connections the
 * parser gets whole, checked messages instead of raw stream bytes.
 * belle_sip_stream_channel_new_child records each such connection with its peer; bctbx_recv finds
 * the record by descriptor and cuts what arrives into messages; a weak reference on the channel
 * drops the record when the channel is destroyed. The records share one list under one mutex,
 * which the helpers working on a record expect their caller to hold. Sockets that are not guarded
 * go straight to the library.
 */
#include "core/engine/sip_stream_guard.h"

#include <belle-sip/belle-sip.h>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/sip_datagram_guard.h"
#include "core/engine/sip_receive_guard.h"

namespace
{
    using Verdict = SipDatagramGuard::Verdict;
    using StreamClock = std::chrono::steady_clock;

    using StreamReceive = ssize_t (*)(int, void *, size_t, int);

    ssize_t receiveFromStream(int socket, void *buffer, size_t length, int flags)
    {
        static const auto library = libraryRoutine<StreamReceive>("bctbx_recv");
        if (library)
            return library(socket, buffer, length, flags);
        // Without the library's routine the plain system call does the read, so reception goes on.
        return ::recv(socket, buffer, length, flags);
    }

    // One accepted connection; socket -1 once its descriptor may belong to
    // something else (the channel closed it and lives on in a transaction).
    struct StreamConnection
    {
        // Serves as a key only: it is compared, never dereferenced here, and does not keep the
        // channel alive.
        belle_sip_channel_t *channel = nullptr;
        int socket = -1;
        sockaddr_storage peer{};
        socklen_t peerLength = 0;
        std::string pending;                  // what came after the last whole message
        StreamClock::time_point heard;        // accepted, or its last whole message
        StreamClock::time_point pendingSince; // the first byte of pending
        // Shut down here but listed until its channel goes; its reads answer 0 and makeRoom does
        // not count it.
        bool closing = false;
    };

    // Process-wide by nature: the replaced routines have no other way in.
    struct StreamState
    {
        std::mutex mutex;
        std::vector<StreamConnection> connections;
    };

    StreamState &streamState()
    {
        // Built on first use, so a call that comes before this file's other statics are ready
        // still finds a usable mutex.
        static StreamState state;
        return state;
    }

    bool isStreamSocket(int socket)
    {
        int type = 0;
        socklen_t length = sizeof type;
        return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
    }

    // Compares field by field, since other bytes of a sockaddr_storage may differ for the same
    // peer. A family other than IPv4 or IPv6 never matches, so stillConnected answers false for
    // it.
    bool samePeer(const sockaddr_storage &a, const sockaddr_storage &b)
    {
        if (a.ss_family != b.ss_family)
            return false;
        if (a.ss_family == AF_INET)
        {
            const auto &x = reinterpret_cast<const sockaddr_in &>(a);
            const auto &y = reinterpret_cast<const sockaddr_in &>(b);
            return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
        }
        if (a.ss_family == AF_INET6)
        {
            const auto &x = reinterpret_cast<const sockaddr_in6 &>(a);
            const auto &y = reinterpret_cast<const sockaddr_in6 &>(b);
            return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
        }
        return false;
    }

    // Whether the descriptor is still this connection (and not one the
    // process opened since under the same number).
    bool stillConnected(const StreamConnection &connection)
    {
        if (connection.socket < 0 || !SipReceiveGuard::guardsSocket(connection.socket))
            return false;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        return ::getpeername(connection.socket, reinterpret_cast<sockaddr *>(&peer), &length) == 0
               && samePeer(peer, connection.peer);
    }

    // Both ways: the peer sees it closed, and the channel reads its end.
    void closeConnection(StreamConnection &connection, Verdict verdict)
    {
        ::shutdown(connection.socket, SHUT_RDWR);
        // The descriptor is shut down but not closed, because it still belongs to the channel:
        // closing it here would free its number for another file while the channel goes on using
        // it.
        connection.closing = true;
        connection.pending.clear();
        connection.pending.shrink_to_fit();
        SipReceiveGuard::countTurnedAway(verdict);
    }

    // Room for a new connection: the one that brought no whole message for
    // longest goes when maxConnections are open.
    void makeRoom(StreamState &state)
    {
        // Frees at most one place per call, which is enough because it runs before each new
        // connection. With 32 open, the one with the oldest heard is closed and the newcomer makes
        // 32 again; with 31 open, nothing is closed.
        StreamConnection *idlest = nullptr;
        int open = 0;
        for (StreamConnection &connection : state.connections)
        {
            if (connection.closing || connection.socket < 0)
                continue;
            if (!stillConnected(connection))
            {
                // Forgetting the number keeps a later shutdown from hitting whatever the process
                // has opened under it since.
                connection.socket = -1;
                continue;
            }
            ++open;
            if (!idlest || connection.heard < idlest->heard)
                idlest = &connection;
        }
        if (open >= SipStreamGuard::maxConnections && idlest)
            closeConnection(*idlest, Verdict::TooManyConnections);
    }

    // Runs while the channel is being destroyed, so the object is matched by address and not
    // looked into. It takes the mutex itself and must not be reached with the mutex held.
    void streamChannelGone(void *, belle_sip_object_t *channel)
    {
        StreamState &state = streamState();
        std::lock_guard lock(state.mutex);
        std::erase_if(state.connections, [channel](const StreamConnection &connection) {
            return reinterpret_cast<belle_sip_object_t *>(connection.channel) == channel;
        });
    }

    // The pointer is good only while the mutex is held and the list is unchanged, since adding or
    // erasing a record may move the others.
    StreamConnection *connectionOn(StreamState &state, int socket)
    {
        for (StreamConnection &connection : state.connections)
        {
            if (connection.socket == socket)
                return &connection;
        }
        return nullptr;
    }

    // Hands on every whole message that passes, moved to the start of
    // buffer, which holds filled bytes: what came after the last whole
    // message at first, then what was just received. What follows the last
    // whole message stays pending. False when the connection is to close,
    // with why.
    bool handOnWholeMessages(StreamConnection &connection, char *buffer, std::size_t filled, std::size_t &handed,
                             Verdict &why)
    {
        // A view of the caller's buffer, not a copy: messages are read from it and written back
        // into it, so the order of the steps below matters.
        const std::string_view stream(buffer, filled);
        std::size_t taken = 0;
        bool keep = true;
        for (;;)
        {
            const SipDatagramGuard::Framed framed = SipDatagramGuard::frame(stream.substr(taken));
            taken += framed.skipped;
            if (framed.verdict != Verdict::Pass)
            {
                why = framed.verdict;
                keep = false;
                break;
            }
            // A pass with length 0 means that the rest of the message has not come yet.
            if (framed.length == 0)
                break;
            const std::string_view message = stream.substr(taken, framed.length);
            taken += framed.length;
            // Asked for each message, before the costlier inspection; one over the share ends the
            // connection, and messages already handed on stay valid.
            if (!SipReceiveGuard::admitSender(connection.peer))
            {
                why = Verdict::OverBudget;
                keep = false;
                break;
            }
            const Verdict verdict = SipDatagramGuard::inspect(message, message.size(), SipDatagramGuard::Transport::Tcp);
            if (verdict == Verdict::Unserved)
            {
                const std::string answer = SipDatagramGuard::refusal(message, SipDatagramGuard::Transport::Tcp);
                // The mutex is held here, so a peer that does not read its answers must not block
                // the send; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
                if (!answer.empty())
                    ::send(connection.socket, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                SipReceiveGuard::countTurnedAway(verdict);
                continue;
            }
            if (verdict != Verdict::Pass)
            {
                why = verdict;
                keep = false;
                break;
            }
            // Closes the gaps left by skipped bytes and refused messages. If a refused message of
            // 300 bytes precedes one of 500, the second moves from offset 300 to 0. The target
            // never reaches past taken, so bytes not yet framed stay intact.
            std::memmove(buffer + handed, message.data(), message.size());
            handed += message.size();
        }
        // Copied out, because the buffer goes back to the caller. On a refusal nothing is kept, as
        // closeConnection clears pending anyway.
        if (keep)
            connection.pending.assign(stream.substr(taken));
        return keep;
    }
}

extern "C" ssize_t bctbx_recv(int socket, void *buffer, size_t length, int flags)
{
    if (flags != 0 || !SipReceiveGuard::enabled() || !SipReceiveGuard::guardsSocket(socket) || !isStreamSocket(socket))
        return receiveFromStream(socket, buffer, length, flags);
    StreamState &state = streamState();
    std::lock_guard lock(state.mutex);
    StreamConnection *connection = connectionOn(state, socket);
    if (!connection)
        return receiveFromStream(socket, buffer, length, flags);
    if (connection->closing)
        return 0;
    // What is pending goes first into the caller's buffer (the engine's
    // holds 64 KB, a message at most 8 KB), what comes now after it.
    char *bytes = static_cast<char *>(buffer);
    const std::size_t kept = connection->pending.size();
    // With no space left, recv would be asked for 0 bytes and answer 0, which looks like the
    // peer's end.
    if (length <= kept)
    {
        closeConnection(*connection, Verdict::TooLarge);
        return 0;
    }
    // New bytes land behind the space for the pending ones, which are filled in only after a
    // successful read. On an error or the peer's end, pending stays as it was and errno reaches
    // the caller.
    const ssize_t size = receiveFromStream(socket, bytes + kept, length - kept, flags);
    if (size <= 0)
        return size;
    std::memcpy(bytes, connection->pending.data(), kept);
    const auto now = StreamClock::now();
    std::size_t handed = 0;
    Verdict why = Verdict::Pass;
    bool keep = handOnWholeMessages(*connection, bytes, kept + std::size_t(size), handed, why);
    // Only messages handed on renew heard, so a connection that sends just fragments or refused
    // requests stays first in line for makeRoom.
    if (handed > 0)
    {
        connection->heard = now;
        SipReceiveGuard::chargeSender(connection->peer);
    }
    if (connection->pending.empty())
        connection->pendingSince = {};
    else if (connection->pendingSince == StreamClock::time_point{} || handed > 0)
        connection->pendingSince = now;
    // The clock starts with the first fragment and restarts when a message is handed on. A
    // fragment begun at second 0 and still incomplete when more bytes come at second 31 closes the
    // connection.
    if (keep && !connection->pending.empty() && now - connection->pendingSince > SipStreamGuard::wholeWithin)
    {
        why = Verdict::SlowMessage;
        keep = false;
    }
    if (!keep)
        closeConnection(*connection, why);
    // Good messages that came before a bad one are still delivered; the next read finds closing
    // set and answers 0.
    if (handed > 0)
        return ssize_t(handed);
    if (!keep)
        return 0;
    // Bytes came but no whole message: 0 would tell the engine that the peer had closed, so it is
    // told to wait for more.
    errno = EWOULDBLOCK;
    return -1;
}

extern "C" belle_sip_channel_t *belle_sip_stream_channel_new_child(belle_sip_stack_t *stack, int socket,
                                                                   struct sockaddr *remoteAddress, socklen_t length)
{
    using Routine = belle_sip_channel_t *(*)(belle_sip_stack_t *, int, struct sockaddr *, socklen_t);
    static const auto library = libraryRoutine<Routine>("belle_sip_stream_channel_new_child");
    if (!library)
    {
        ::close(socket);
        return nullptr;
    }
    // The length check also bounds the copy into peer further down.
    if (!SipReceiveGuard::enabled() || !SipReceiveGuard::guardsSocket(socket) || length > sizeof(sockaddr_storage))
        return library(stack, socket, remoteAddress, length);
    StreamState &state = streamState();
    {
        std::lock_guard lock(state.mutex);
        makeRoom(state);
        // A descriptor number a closed connection had is this one's now.
        for (StreamConnection &connection : state.connections)
        {
            if (connection.socket == socket)
                connection.socket = -1;
        }
    }
    // Called without the mutex, which is not recursive: a call from the library back into these
    // routines would otherwise deadlock.
    belle_sip_channel_t *channel = library(stack, socket, remoteAddress, length);
    if (!channel)
        return nullptr;
    StreamConnection connection;
    connection.channel = channel;
    connection.socket = socket;
    std::memcpy(&connection.peer, remoteAddress, length);
    connection.peerLength = length;
    connection.heard = StreamClock::now();
    {
        std::lock_guard lock(state.mutex);
        state.connections.push_back(std::move(connection));
    }
    // Registered after the record is in the list, so that the callback finds it.
    belle_sip_object_weak_ref(channel, streamChannelGone, nullptr);
    return channel;
}

namespace SipStreamGuard
{
    // Counts closing connections too until their channels go, so it can exceed maxConnections for
    // a while.
    int connections()
    {
        StreamState &state = streamState();
        std::lock_guard lock(state.mutex);
        return int(state.connections.size());
    }

    // Both names must resolve here; one alone gives false.
    bool engaged()
    {
        // What the engine's libraries resolve the names to.
        return dlsym(RTLD_DEFAULT, "bctbx_recv") == reinterpret_cast<void *>(&bctbx_recv)
               && dlsym(RTLD_DEFAULT, "belle_sip_stream_channel_new_child")
                      == reinterpret_cast<void *>(&belle_sip_stream_channel_new_child);
    }
}
