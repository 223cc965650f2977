// Built and linked at configure time (EngineLibraries.cmake) against the SIP
// engine's libraries: every routine the program replaces, and every one it
// calls that no header declares, must exist in them; where a header declares
// a replaced routine, with the signature the replacement has.
#include <antlr3.h>
#include <belle-sip/belle-sip.h>
#include <bctoolbox/port.h>
#include <type_traits>

#include "core/engine/library_internals.h"

// Holds only when both pointer types are identical, with no conversions allowed: an int where the
// header has size_t, or a lost const, already makes it false. The expected type is spelled out by
// hand, and the declared one comes from the engine's own header through decltype.
template <typename Expected, typename Declared> constexpr bool same = std::is_same_v<Expected, Declared>;

// The linker matches C routines by name alone and would accept a replacement whose parameters
// differ from what the engine passes, so the types are compared while compiling. The message names
// the routine and the source file with its replacement; a changed signature has to be followed in
// both places.
static_assert(same<ssize_t (*)(int, void *, size_t, int, sockaddr *, socklen_t *), decltype(&bctbx_recvfrom)>,
              "bctbx_recvfrom (sip_receive_guard.cpp)");
static_assert(same<ssize_t (*)(int, void *, size_t, int), decltype(&bctbx_recv)>, "bctbx_recv (sip_stream_guard.cpp)");
static_assert(same<int (*)(int, const char *, int, char *, size_t), decltype(&bctbx_get_local_ip_for)>,
              "bctbx_get_local_ip_for (engine_patches.cpp)");
static_assert(same<belle_sip_message_t *(*)(const char *, size_t, size_t *), decltype(&belle_sip_message_parse_raw)>,
              "belle_sip_message_parse_raw (engine_patches.cpp)");
static_assert(same<pANTLR3_PARSER (*)(ANTLR3_UINT32, pANTLR3_TOKEN_STREAM, pANTLR3_RECOGNIZER_SHARED_STATE),
                   decltype(&antlr3ParserNewStream)>,
              "antlr3ParserNewStream (engine_patches.cpp)");
static_assert(same<pANTLR3_LEXER (*)(ANTLR3_UINT32, pANTLR3_INPUT_STREAM, pANTLR3_RECOGNIZER_SHARED_STATE),
                   decltype(&antlr3LexerNewStream)>,
              "antlr3LexerNewStream (engine_patches.cpp)");
static_assert(same<pANTLR3_TOKEN_FACTORY (*)(pANTLR3_INPUT_STREAM), decltype(&antlr3TokenFactoryNew)>,
              "antlr3TokenFactoryNew (parser_token_factory.cpp)");
static_assert(same<void (*)(pANTLR3_COMMON_TOKEN), decltype(&antlr3SetTokenAPI)>,
              "antlr3SetTokenAPI (parser_token_factory.cpp)");

// The link is the real test: a name that no library defines fails it, before there is a program to
// run. The casts only give routines of different types one common pointer type, so this list says
// nothing about their signatures.
int main()
{
    // Taken through a volatile array, so the linker must find each one.
    void *volatile routines[] = {
        reinterpret_cast<void *>(&linphone_core_get_sal),
        reinterpret_cast<void *>(&sal_get_stack_impl),
        reinterpret_cast<void *>(&sal_address_as_string),
        reinterpret_cast<void *>(&sal_address_as_string_uri_only),
        reinterpret_cast<void *>(&belle_sip_channel_queue_message),
        reinterpret_cast<void *>(&belle_sip_channel_process_data),
        reinterpret_cast<void *>(&belle_sip_channel_new_udp_with_addr),
        reinterpret_cast<void *>(&belle_sip_listening_point_add_channel),
        reinterpret_cast<void *>(&_belle_sip_listening_point_get_channel),
        reinterpret_cast<void *>(&belle_sip_channel_force_close),
        reinterpret_cast<void *>(&belle_sip_listening_point_remove_channel),
        reinterpret_cast<void *>(&belle_sip_stream_channel_new_child),
        reinterpret_cast<void *>(&bctbx_recvfrom),
        reinterpret_cast<void *>(&bctbx_recv),
        reinterpret_cast<void *>(&bctbx_get_local_ip_for),
        reinterpret_cast<void *>(&belle_sip_message_parse_raw),
        reinterpret_cast<void *>(&antlr3ParserNewStream),
        reinterpret_cast<void *>(&antlr3LexerNewStream),
        reinterpret_cast<void *>(&antlr3TokenFactoryNew),
        reinterpret_cast<void *>(&antlr3SetTokenAPI),
    };
    int missing = 0;
    // Copying an element out of the volatile array is a read the compiler must perform, so the
    // references cannot be optimised away.
    for (void *routine : routines)
        missing += routine == nullptr;
    // Exit status 0 means nothing was null. The count can reach 20 at most, the length of the
    // list, so it cannot wrap to 0 in an 8-bit status.
    return missing;
}
