// The engine's SIP parsers on the program's token factory: what they make of
// a message is what they made of it on the library's own, however many
// tokens it takes.
#include <belle-sip/belle-sip.h>
#include <gtest/gtest.h>
#include <string>

#include "core/engine/parser_token_factory.h"

namespace
{
    std::string methods(int count)
    {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i ? ", M" : "M") + std::to_string(i);
        return list;
    }

    std::string invite(const std::string &allow)
    {
        return "INVITE sip:1230@127.0.0.1 SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:5080;branch=z9hG4bK.a1;rport\r\n"
               "From: \"Alice\" <sip:2001@127.0.0.1>;tag=t1\r\n"
               "To: <sip:1230@127.0.0.1>\r\n"
               "Call-ID: c1\r\n"
               "CSeq: 20 INVITE\r\n"
               "Allow: "
               + allow
               + "\r\n"
                 "Content-Length: 0\r\n\r\n";
    }
}

TEST(ParserTokenFactory, TheEnginesParsersUseIt)
{
    EXPECT_TRUE(ParserTokenFactory::inUse());
}

TEST(ParserTokenFactory, MessagesOfAnyNumberOfTokensParseWhole)
{
    // The first block holds 32 tokens and blocks double up to 1,024: a
    // header within the first, one across several, and one past 1,024.
    belle_sip_object_pool_t *pool = belle_sip_object_pool_push();
    for (const int count : {1, 12, 40, 400, 1500})
    {
        const std::string text = invite(methods(count));
        belle_sip_message_t *message = belle_sip_message_parse(text.c_str());
        ASSERT_NE(message, nullptr) << count;
        belle_sip_object_ref(message);
        auto *allow = belle_sip_message_get_header_by_type(message, belle_sip_header_allow_t);
        ASSERT_NE(allow, nullptr) << count;
        EXPECT_EQ(std::string(belle_sip_header_allow_get_method(allow)), methods(count));
        auto *from = belle_sip_message_get_header_by_type(message, belle_sip_header_from_t);
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(std::string(belle_sip_header_address_get_displayname(BELLE_SIP_HEADER_ADDRESS(from))), "Alice");
        EXPECT_EQ(std::string(belle_sip_header_from_get_tag(from)), "t1");
        belle_sip_object_unref(message);
    }
    belle_sip_object_unref(pool);
}

TEST(ParserTokenFactory, ABrokenHeaderIsStillRefused)
{
    EXPECT_EQ(belle_sip_header_address_parse("\"Alice <sip:2001@127.0.0.1"), nullptr);
    belle_sip_header_address_t *address = belle_sip_header_address_parse("\"Alice\" <sip:2001@127.0.0.1>");
    ASSERT_NE(address, nullptr);
    belle_sip_object_unref(address);
}
