#pragma once

#include <string>

// Replacements for routines of the SIP engine's libraries (see the .cpp);
// the libraries' headers declare the public ones, library_internals.h the rest.

namespace EnginePatches
{
    // The numeric address of the server the line uses: the engine's "where am
    // I" lookups go towards it, never towards a public address.
    void setLocalAddressTarget(const std::string &numericHost);
    // True when an address of any length survives being written as text, i.e.
    // the replacement is the one the engine uses.
    bool longAddressesKept();
}
