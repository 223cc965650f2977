#pragma once

#include <string>

// Replacements for routines of the SIP engine's libraries (see the .cpp);
// those with public declarations are declared by the libraries' headers.
extern "C" char *sal_address_as_string(const void *address);
extern "C" char *sal_address_as_string_uri_only(const void *address);
// Not public: belle-sip's channel.h.
extern "C" int belle_sip_channel_queue_message(void *channel, struct _belle_sip_message *message);
extern "C" int bctbx_get_local_ip_for(int type, const char *dest, int port, char *result, size_t resultLength);

namespace EnginePatches
{
    // The numeric address of the server the line uses: the engine's "where am
    // I" lookups go towards it, never towards a public address.
    void setLocalAddressTarget(const std::string &numericHost);
    // True when an address of any length survives being written as text, i.e.
    // the replacement is the one the engine uses.
    bool longAddressesKept();
}
