// The token factory of the SIP and SDP parsers (libantlr3c), replaced from
// inside the program as the routines of engine_patches.cpp are.
//
// belle-sip makes a new lexer for every header it parses, and the library's
// factory starts each with a zeroed pool of 1,024 tokens: 264 KB cleared for
// a header that needs a few dozen, about forty times per call: the largest
// share of the engine thread's instructions while a call is set up. This
// factory hands out tokens from blocks that start small and double, each
// token cleared when it is handed out. It keeps the library's contract:
// tokens live until the factory is closed, reset() reuses them, a token's
// custom part is freed with it.
#include "core/engine/parser_token_factory.h"

#include <antlr3.h>
#include <belle-sip/belle-sip.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
    constexpr ANTLR3_UINT32 firstBlockTokens = 32;
    constexpr ANTLR3_UINT32 largestBlockTokens = ANTLR3_FACTORY_POOL_SIZE;

    std::atomic<unsigned long> factoriesMade{0};

    // The record's pools are the blocks, filled in order: maxPool the last
    // allocated, thisPool the one being filled, nextToken its next token.
    ANTLR3_UINT32 blockTokens(ANTLR3_INT32 block)
    {
        return block >= 5 ? largestBlockTokens : std::min(firstBlockTokens << block, largestBlockTokens);
    }

    bool addBlock(pANTLR3_TOKEN_FACTORY factory)
    {
        const ANTLR3_INT32 index = factory->maxPool + 1;
        auto *pools = static_cast<pANTLR3_COMMON_TOKEN *>(
            std::realloc(factory->pools, sizeof(pANTLR3_COMMON_TOKEN) * size_t(index + 1)));
        if (!pools)
            return false;
        factory->pools = pools;
        auto *block = static_cast<pANTLR3_COMMON_TOKEN>(std::malloc(sizeof(ANTLR3_COMMON_TOKEN) * blockTokens(index)));
        if (!block)
            return false;
        pools[index] = block;
        factory->maxPool = index;
        return true;
    }

    pANTLR3_COMMON_TOKEN newToken(pANTLR3_TOKEN_FACTORY base)
    {
        if (base->thisPool < 0 || base->nextToken >= blockTokens(base->thisPool))
        {
            if (base->thisPool == base->maxPool && !addBlock(base))
                return nullptr;
            ++base->thisPool;
            base->nextToken = 0;
        }
        pANTLR3_COMMON_TOKEN token = base->pools[base->thisPool] + base->nextToken++;
        // What the library's factory gives a token from its zeroed pool.
        std::memset(token, 0, sizeof(*token));
        antlr3SetTokenAPI(token);
        token->factoryMade = ANTLR3_TRUE;
        token->input = base->input;
        token->strFactory = base->input ? base->input->strFactory : nullptr;
        return token;
    }

    void freeCustomParts(pANTLR3_TOKEN_FACTORY base)
    {
        for (ANTLR3_INT32 block = 0; block <= base->thisPool; ++block)
        {
            const ANTLR3_UINT32 used = block == base->thisPool ? base->nextToken : blockTokens(block);
            for (ANTLR3_UINT32 i = 0; i < used; ++i)
            {
                pANTLR3_COMMON_TOKEN token = base->pools[block] + i;
                if (token->custom && token->freeCustom)
                    token->freeCustom(token->custom);
                token->custom = nullptr;
            }
        }
    }

    void reset(pANTLR3_TOKEN_FACTORY base)
    {
        freeCustomParts(base);
        base->thisPool = -1;
        base->nextToken = 0;
    }

    void setInputStream(pANTLR3_TOKEN_FACTORY base, pANTLR3_INPUT_STREAM input)
    {
        base->input = input;
        base->unTruc.input = input;
        base->unTruc.strFactory = input ? input->strFactory : nullptr;
    }

    void close(pANTLR3_TOKEN_FACTORY base)
    {
        freeCustomParts(base);
        for (ANTLR3_INT32 block = 0; block <= base->maxPool; ++block)
            std::free(base->pools[block]);
        std::free(base->pools);
        std::free(base);
    }
}

extern "C" pANTLR3_TOKEN_FACTORY antlr3TokenFactoryNew(pANTLR3_INPUT_STREAM input)
{
    auto *base = static_cast<pANTLR3_TOKEN_FACTORY>(std::calloc(1, sizeof(ANTLR3_TOKEN_FACTORY)));
    if (!base)
        return nullptr;
    base->thisPool = -1;
    base->maxPool = -1;
    base->newToken = newToken;
    base->reset = reset;
    base->setInputStream = setInputStream;
    base->close = close;
    antlr3SetTokenAPI(&base->unTruc);
    base->unTruc.factoryMade = ANTLR3_TRUE;
    setInputStream(base, input);
    factoriesMade.fetch_add(1, std::memory_order_relaxed);
    return base;
}

namespace ParserTokenFactory
{
    bool inUse()
    {
        const unsigned long before = factoriesMade.load(std::memory_order_relaxed);
        belle_sip_header_address_t *address = belle_sip_header_address_parse("\"Kalimbara\" <sip:probe@127.0.0.1>");
        if (!address)
            return false;
        belle_sip_object_unref(address);
        return factoriesMade.load(std::memory_order_relaxed) != before;
    }
}
