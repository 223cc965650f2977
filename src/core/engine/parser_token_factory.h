#pragma once

// The SIP and SDP parsers' token factory, replaced (see the .cpp).

namespace ParserTokenFactory
{
    // True when a header parsed by the engine took its tokens from the
    // replacement.
    bool inUse();
}
