// Routines of the SIP engine's libraries, replaced from inside the program.
// The libraries reach them through their PLT, so a definition here (exported
// from every executable that links the core, see src/CMakeLists.txt) takes
// their place in the whole process.
//
// 1. liblinphone 5.1 writes an address as text into a fixed 1024-byte buffer
//    (sal_address_impl.c), cutting it silently, and parses the cut text
//    again: a From or To with a display name of about 1,000 characters or
//    more no longer parses and the incoming call is made with no caller,
//    which crashes in makeLocalMediaDescription. Anyone can send such an
//    INVITE (or MESSAGE). Here the text is as long as the address.
// 2. With no destination, bctoolbox learns the local address by opening a
//    UDP socket towards a fixed public address. The program only ever talks
//    to the servers it was given: such a lookup is made towards the server
//    the line uses (loopback until there is one).
// 3. The SIP and SDP parsers (libantlr3c, made by belle-sip) print every
//    syntax error of a received message to stderr: anyone could write into
//    the subscriber's terminal and journal. Their recognisers say nothing;
//    belle-sip still logs that a message did not parse.
// 4. The message parser can return a message while saying it read nothing of
//    it (a header line that starts with ';', for one). The UDP channel then
//    keeps that message, which it never took a reference on, and frees it
//    again later: a crash. Such a message is no message here.
// 5. A transaction whose channel failed goes on without one (belle-sip drops
//    it and starts a repair timer), and a retransmitted request then queues
//    the last answer again on no channel: a crash, for a caller whose port
//    went away for a moment, or for anyone who reuses its branch. A message
//    for no channel is not sent.
// The receive routine of the SIP socket is replaced too (sip_receive_guard.cpp),
// and the maker of a sender's channel and the listing of a channel
// (sip_sender_channels.cpp), the stream reads and the maker of an accepted
// connection's channel (sip_stream_guard.cpp), and the parsers' token
// factory (parser_token_factory.cpp).
// What no header declares is in library_internals.h; the build accepts only
// the library releases these were written for (cmake/EngineLibraries.cmake).
#include "core/engine/engine_patches.h"

#include <antlr3.h>
#include <belle-sip/belle-sip.h>
#include <bctoolbox/port.h>
#include <linphone/factory.h>
#include <linphone/linphonecore.h>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>

#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"

namespace
{
    // Process-wide by nature: the replaced routine has no other way in.
    std::mutex targetMutex;
    std::string target = "127.0.0.1";

    using LocalIpFor = int (*)(int, const char *, int, char *, size_t);
    LocalIpFor libraryLocalIpFor()
    {
        static const auto routine = libraryRoutine<LocalIpFor>("bctbx_get_local_ip_for");
        return routine;
    }

    void recogniseQuietly(pANTLR3_BASE_RECOGNIZER, pANTLR3_UINT8 *)
    {
    }

    // A parser or lexer made by the library's routine of that name, which
    // says nothing of the syntax errors it meets.
    template <typename Recogniser, typename Input>
    Recogniser quietRecogniser(const char *name, ANTLR3_UINT32 sizeHint, Input input,
                               pANTLR3_RECOGNIZER_SHARED_STATE state)
    {
        using Routine = Recogniser (*)(ANTLR3_UINT32, Input, pANTLR3_RECOGNIZER_SHARED_STATE);
        static const auto library = libraryRoutine<Routine>(name);
        if (!library)
            return nullptr;
        Recogniser recogniser = library(sizeHint, input, state);
        if (recogniser && recogniser->rec)
            recogniser->rec->displayRecognitionError = recogniseQuietly;
        return recogniser;
    }

    char *duplicate(const char *text)
    {
        return bctbx_strdup(text ? text : "");
    }
}

namespace EnginePatches
{
    void setLocalAddressTarget(const std::string &numericHost)
    {
        std::lock_guard lock(targetMutex);
        target = numericHost.empty() ? std::string("127.0.0.1") : numericHost;
    }

    bool longAddressesKept()
    {
        const std::string name(1500, 'A');
        LinphoneAddress *address =
            linphone_factory_create_address(linphone_factory_get(), ("\"" + name + "\" <sip:alice@127.0.0.1>").c_str());
        if (!address)
            return false;
        char *text = linphone_address_as_string(address);
        const bool kept = text && std::strlen(text) > name.size();
        bctbx_free(text);
        linphone_address_unref(address);
        return kept;
    }
}

extern "C" char *sal_address_as_string(const void *address)
{
    // Marshalled into a buffer that grows as needed.
    char *text = belle_sip_object_to_string(const_cast<void *>(address));
    char *copy = duplicate(text);
    belle_sip_free(text);
    return copy;
}

extern "C" char *sal_address_as_string_uri_only(const void *address)
{
    auto *header = BELLE_SIP_HEADER_ADDRESS(address);
    belle_sip_object_t *uri = BELLE_SIP_OBJECT(belle_sip_header_address_get_uri(header));
    if (!uri)
        uri = BELLE_SIP_OBJECT(belle_sip_header_address_get_absolute_uri(header));
    if (!uri)
        return nullptr;
    char *text = belle_sip_object_to_string(uri);
    char *copy = duplicate(text);
    belle_sip_free(text);
    return copy;
}

extern "C" int bctbx_get_local_ip_for(int type, const char *dest, int port, char *result, size_t resultLength)
{
    const LocalIpFor library = libraryLocalIpFor();
    if (!library)
        return -1;
    if (dest && dest[0])
        return library(type, dest, port, result, resultLength);
    std::string host;
    {
        std::lock_guard lock(targetMutex);
        host = target;
    }
    // No route of that family to the server: say so, as for no network.
    if ((type == AF_INET6) != (host.find(':') != std::string::npos))
    {
        if (resultLength)
        {
            std::strncpy(result, type == AF_INET6 ? "::1" : "127.0.0.1", resultLength);
            result[resultLength - 1] = '\0';
        }
        return -1;
    }
    return library(type, host.c_str(), port > 0 ? port : 5060, result, resultLength);
}

extern "C" pANTLR3_PARSER antlr3ParserNewStream(ANTLR3_UINT32 sizeHint, pANTLR3_TOKEN_STREAM stream,
                                                pANTLR3_RECOGNIZER_SHARED_STATE state)
{
    return quietRecogniser<pANTLR3_PARSER>("antlr3ParserNewStream", sizeHint, stream, state);
}

extern "C" pANTLR3_LEXER antlr3LexerNewStream(ANTLR3_UINT32 sizeHint, pANTLR3_INPUT_STREAM input,
                                              pANTLR3_RECOGNIZER_SHARED_STATE state)
{
    return quietRecogniser<pANTLR3_LEXER>("antlr3LexerNewStream", sizeHint, input, state);
}

extern "C" belle_sip_message_t *belle_sip_message_parse_raw(const char *buffer, size_t length, size_t *read)
{
    using Routine = belle_sip_message_t *(*)(const char *, size_t, size_t *);
    static const auto library = libraryRoutine<Routine>("belle_sip_message_parse_raw");
    if (!library)
        return nullptr;
    size_t taken = 0;
    belle_sip_message_t *message = library(buffer, length, &taken);
    if (read)
        *read = taken;
    if (message && taken == 0)
    {
        // Floating: this unreference frees it.
        belle_sip_object_unref(message);
        return nullptr;
    }
    return message;
}

extern "C" int belle_sip_channel_queue_message(belle_sip_channel_t *channel, belle_sip_message_t *message)
{
    using Routine = int (*)(belle_sip_channel_t *, belle_sip_message_t *);
    static const auto library = libraryRoutine<Routine>("belle_sip_channel_queue_message");
    if (!library || !channel)
        return -1;
    return library(channel, message);
}
