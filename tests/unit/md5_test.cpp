/*
 * Checks Md5Hex against digests known in advance. A single parameterized test hashes the input of
 * a case and compares the hex text as a string, so lowercase digits and full length count too. One
 * set of cases takes common sample texts, the other takes lengths at which the padding spills into
 * a further block.
 */
#include <gtest/gtest.h>

#include "qt_printers.h"

#include "core/foundation/md5.h"

namespace
{
    struct DigestCase
    {
        QString input;
        const char *digest;
    };

    // Texts whose length falls around the padding boundaries of 56 and 64 bytes.
    QString ofLength(int n)
    {
        // Cut from 16 * 8 = 128 characters, so n may be at most 128; a larger n would silently
        // give the same 128.
        return QStringLiteral("0123456789abcdef").repeated(8).left(n);
    }

    class Md5Digest : public testing::TestWithParam<DigestCase>
    {
    };
}

TEST_P(Md5Digest, MatchesTheStandardDigest)
{
    EXPECT_EQ(Md5Hex(GetParam().input), QString::fromLatin1(GetParam().digest));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Digest,
    testing::Values(
        DigestCase{QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        DigestCase{QStringLiteral("a"), "0cc175b9c0f1b6a831c399e269772661"},
        DigestCase{QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        DigestCase{QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        DigestCase{QStringLiteral("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b"},
        DigestCase{QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                   "d174ab98d277d9f5a5611c2c9f419d9f"},
        DigestCase{QStringLiteral("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"}));

// Padding adds one byte and an eight-byte length: 55 + 1 + 8 = 64 just fills a block, while 56
// needs a second. 119 and 120 repeat that edge one block later, as 119 + 9 = 128.
INSTANTIATE_TEST_SUITE_P(
    PaddingBoundaries, Md5Digest,
    testing::Values(DigestCase{ofLength(55), "d8ea71eb4d2af27f59a5316c971065e6"},
                    DigestCase{ofLength(56), "a68f061e81239660f6305195739ba7f0"},
                    DigestCase{ofLength(57), "e5d5a4d0b3ccbea0dcd2de36fd8b45b1"},
                    DigestCase{ofLength(63), "c3725f9ff3277e098c83525a7aba8dd5"},
                    DigestCase{ofLength(64), "fe3a1ff59f3b89b2ad3d33f08984874b"},
                    DigestCase{ofLength(119), "8004c5d116412742d7f923e221680379"},
                    DigestCase{ofLength(120), "de406e75ee81715f5ceb9cc2a09ad579"},
                    DigestCase{ofLength(121), "1c42b39ca10cc79c4e6f336b4338e709"}));
