// The checks in front of the SIP parser, each bound at its edge, the stateless
// refusal, each sender's share of the engine, and what the log is told.
#include <gtest/gtest.h>
#include <string>

#include "core/engine/sip_datagram_guard.h"
#include "core/engine/sip_guard_report.h"
#include "core/engine/sip_source_budget.h"

namespace
{
    using SipDatagramGuard::Verdict;

    // Builds a whole message around a start line: seven fixed headers, then extra, then a
    // Content-Length counted from the body, so eight header lines when extra is empty. extra must
    // bring its own line ends. withLength = false leaves the length out, for cases that supply
    // their own or none. CSeq says INVITE whatever the start line's method is.
    std::string message(const std::string &startLine, const std::string &extra = {}, const std::string &body = {},
                        bool withLength = true)
    {
        return startLine
               + "\r\n"
                 "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1;rport\r\n"
                 "From: \"Alice\" <sip:2001@127.0.0.1:5070>;tag=a1\r\n"
                 "To: <sip:1001@127.0.0.1:5062>\r\n"
                 "Call-ID: call-1@127.0.0.1\r\n"
                 "CSeq: 1 INVITE\r\n"
                 "Contact: <sip:2001@127.0.0.1:5070>\r\n"
                 "Max-Forwards: 70\r\n"
               + extra + (withLength ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : std::string())
               + "\r\n" + body;
    }

    std::string request(const std::string &extra = {}, const std::string &body = {}, bool withLength = true)
    {
        return message("INVITE sip:1001@127.0.0.1:5062;transport=udp SIP/2.0", extra, body, withLength);
    }

    // Gives count distinct header lines, "X-0: v" and up; with the eight of message(), headers(56)
    // makes 64 and headers(57) makes 65.
    std::string headers(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += "X-" + std::to_string(i) + ": v\r\n";
        return out;
    }

    // Changes the first match only, so "/UDP" to "/TCP" touches the topmost Via and no later one.
    // When from is missing, find() gives npos and replace() throws std::out_of_range, so a case
    // cannot go on with an unchanged message.
    std::string replaced(std::string text, const std::string &from, const std::string &to)
    {
        return text.replace(text.find(from), from.size(), to);
    }

    std::string without(const std::string &text, const std::string &part)
    {
        return replaced(text, part, "");
    }

    // Passes the text's own size as the received size, meaning nothing was cut off, and leaves the
    // transport at its default, which the cases below treat as UDP.
    Verdict inspect(const std::string &datagram)
    {
        return SipDatagramGuard::inspect(datagram, datagram.size());
    }
}

TEST(SipDatagramGuard, EachBoundHoldsAtItsEdge)
{
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    // The fixed part of request(): each filler below makes a line or a whole exactly as long as its bound.
    const std::string uriHead = "INVITE sip:1001@127.0.0.1:5062";
    // The fillers subtract what already stands around them. "Subject: " is 9 characters, so 2048 -
    // 9 more fill a line of 2,048, its line end not counted; "sip:" takes 4 of the 257, and ";p="
    // takes 3 of the 96 that start after the port. The 8,193-byte case measures request() with an
    // empty filler header and pads the rest.
    const struct
    {
        const char *label;
        // Extra Via and Contact lines come after the one message() already writes, so those cases
        // show that later headers of a kind are judged too. A length of 2^64 would wrap to 0 in 64
        // bits and then match the empty body; the row expects a mismatch instead.
        std::string datagram;
        // Where a message breaks two rules, the verdict also fixes their order: the URI of 257 has
        // a host of 253 yet counts as LongUri, and the sips: Contact with a host of 65 is
        // LongHost, not OtherTransport. The Via port 050600 is 50600 as a number, but its six
        // digits already make it BadPort. transport=UDP passes in capitals, and a response may
        // name TCP in its Via where a request may not.
        Verdict verdict;
    } cases[] = {
        {"an INVITE with its SDP", request("Content-Type: application/sdp\r\n", sdp), Verdict::Pass},
        {"a response", message("SIP/2.0 180 Ringing"), Verdict::Pass},
        {"a response without a reason", message("SIP/2.0 200"), Verdict::Pass},
        {"a keep-alive", "\r\n\r\n", Verdict::Pass},
        {"compact Content-Length", request("l: " + std::to_string(sdp.size()) + "\r\n", sdp, false), Verdict::Pass},
        {"a folded header", request("Subject: one\r\n two\r\n"), Verdict::Pass},
        {"a tel: Request-URI", message("INVITE tel:+4420 SIP/2.0"), Verdict::Pass},
        {"a GRUU Request-URI",
         message("BYE sip:1001@127.0.0.1:5062;transport=udp;gr=urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6 SIP/2.0"),
         Verdict::Pass},

        {"8,193 bytes", request("X-Fill: " + std::string(8193 - request("X-Fill: \r\n").size(), 'x') + "\r\n"),
         Verdict::TooLarge},
        {"NUL in the header", request(std::string("Subject: a\0b\r\n", 15)), Verdict::ControlByte},
        {"NUL in the body", request({}, std::string("ab\0cd", 5)), Verdict::ControlByte},
        {"an escape in a header", request("Subject: \x1b[31m\r\n"), Verdict::ControlByte},
        {"a bare line feed", request("Subject: a\nb\r\n"), Verdict::ControlByte},
        {"DEL in a header", request("Subject: \x7f\r\n"), Verdict::ControlByte},
        {"no end of the header", request().substr(0, request().size() - 2), Verdict::NotSip},
        {"no SIP version", message("INVITE sip:1001@127.0.0.1 HTTP/1.1"), Verdict::NotSip},
        {"garbage", "hello there\r\n\r\n", Verdict::NotSip},
        {"a header without a colon", request("Subject\r\n"), Verdict::NotSip},
        {"a header whose name is no token", request(";Subject: x\r\n"), Verdict::NotSip},
        {"a header without a name", request(": x\r\n"), Verdict::NotSip},
        {"a line of 2,048", request("Subject: " + std::string(2048 - 9, 's') + "\r\n"), Verdict::Pass},
        {"a line of 2,049", request("Subject: " + std::string(2049 - 9, 's') + "\r\n"), Verdict::LongLine},
        {"64 header lines", request(headers(64 - 8)), Verdict::Pass},
        {"65 header lines", request(headers(65 - 8)), Verdict::TooManyHeaders},
        {"Content-Length short of the body", request("Content-Length: 9\r\n", "0123456789", false),
         Verdict::LengthMismatch},
        {"Content-Length beyond the body", request("Content-Length: 11\r\n", "0123456789", false),
         Verdict::LengthMismatch},
        {"Content-Length of 2^64", request("Content-Length: 18446744073709551616\r\n", "", false),
         Verdict::LengthMismatch},
        {"Content-Length negative", request("Content-Length: -1\r\n", "", false), Verdict::LengthMismatch},
        {"Content-Length twice", request("Content-Length: 0\r\n"), Verdict::LengthMismatch},
        {"a body without Content-Length", request({}, "body", false), Verdict::LengthMismatch},
        {"Request-URI tail of 96", message(uriHead + ";p=" + std::string(96 - 3, 'q') + " SIP/2.0"), Verdict::Pass},
        {"Request-URI tail of 97", message(uriHead + ";p=" + std::string(97 - 3, 'q') + " SIP/2.0"), Verdict::LongUri},
        {"Request-URI of 257", message("INVITE sip:" + std::string(257 - 4, 'u') + " SIP/2.0"), Verdict::LongUri},
        {"a Request-URI host of 65", message("INVITE sip:1001@" + std::string(65, 'h') + " SIP/2.0"), Verdict::LongHost},
        {"a Via host of 65", request("Via: SIP/2.0/UDP " + std::string(65, 'h') + ":5060\r\n"), Verdict::LongHost},
        {"a Route host of 64", request("Route: <sip:" + std::string(64, 'h') + ";lr>\r\n"), Verdict::Pass},
        {"a Route host of 65", request("Route: <sip:" + std::string(65, 'h') + ";lr>\r\n"), Verdict::LongHost},
        {"a Contact host of 65 after a user", request("Contact: <sips:u@" + std::string(65, 'h') + ">\r\n"),
         Verdict::LongHost},
        {"a Contact port of 65535", request("Contact: <sip:2001@127.0.0.1:65535>\r\n"), Verdict::Pass},
        {"a Contact port of 65536", request("Contact: <sip:2001@127.0.0.1:65536>\r\n"), Verdict::BadPort},
        {"a Contact port of 21 digits", request("Contact: <sip:2001@127.0.0.1:599999999999999999999>\r\n"),
         Verdict::BadPort},
        {"a Via port of 6 digits", request("Via: SIP/2.0/UDP 127.0.0.1:050600\r\n"), Verdict::BadPort},
        {"a Request-URI port of 70000", message("INVITE sip:1001@127.0.0.1:70000 SIP/2.0"), Verdict::BadPort},
        {"an INVITE without Contact", without(request(), "Contact: <sip:2001@127.0.0.1:5070>\r\n"),
         Verdict::IncompleteRequest},
        {"a BYE without Max-Forwards", without(message("BYE sip:1001@127.0.0.1 SIP/2.0"), "Max-Forwards: 70\r\n"),
         Verdict::IncompleteRequest},
        {"an OPTIONS whose Via says TCP", replaced(message("OPTIONS sip:1001@127.0.0.1 SIP/2.0"), "/UDP", "/TCP"),
         Verdict::IncompleteRequest},
        {"a request whose Via has an RFC 2543 branch",
         replaced(message("OPTIONS sip:1001@127.0.0.1 SIP/2.0"), "branch=z9hG4bK-1", "branch=1"),
         Verdict::IncompleteRequest},
        {"a request whose Via has no branch",
         replaced(message("OPTIONS sip:1001@127.0.0.1 SIP/2.0"), ";branch=z9hG4bK-1", ""), Verdict::IncompleteRequest},
        {"a response whose Via says TCP", replaced(message("SIP/2.0 200 OK"), "/UDP", "/TCP"), Verdict::Pass},
        {"a gzip body", request("Content-Encoding: gzip\r\n", "zz"), Verdict::UnservedContent},
        {"a Contact over UDP", request("Contact: <sip:2001@127.0.0.1:5070;transport=UDP>\r\n"), Verdict::Pass},
        {"a Contact over TCP", request("Contact: <sip:2001@127.0.0.1:5070;transport=tcp>\r\n"), Verdict::OtherTransport},
        {"a Record-Route over TLS", request("Record-Route: <sip:p.example;lr;transport=tls>\r\n"),
         Verdict::OtherTransport},
        {"a sips: Contact in a response", message("SIP/2.0 200 OK", "m: <sips:4420@127.0.0.1:5071>\r\n"),
         Verdict::OtherTransport},
        {"a multipart body", request("Content-Type: multipart/mixed\r\n", "zz"), Verdict::UnservedContent},
        {"SUBSCRIBE", message("SUBSCRIBE sip:1001@127.0.0.1 SIP/2.0", "Event: presence\r\n"), Verdict::Unserved},
        {"NOTIFY", message("NOTIFY sip:1001@127.0.0.1 SIP/2.0"), Verdict::Unserved},
        {"PUBLISH", message("PUBLISH sip:1001@127.0.0.1 SIP/2.0"), Verdict::Unserved},
        {"REFER", message("REFER sip:1001@127.0.0.1 SIP/2.0", "Refer-To: <sip:0900@x>\r\n"), Verdict::Unserved},
    };
    // The casts make a failure print the verdicts as numbers, and describe() adds the words.
    for (const auto &c : cases)
        EXPECT_EQ(int(inspect(c.datagram)), int(c.verdict))
            << c.label << ": " << SipDatagramGuard::describe(inspect(c.datagram));
}

TEST(SipDatagramGuard, ADatagramCutByTheBufferIsTooLarge)
{
    const std::string datagram = request();
    // The second argument is how many bytes arrived, which may exceed those kept. One more than
    // the text holds means its end is lost, so even this short message is refused as TooLarge.
    EXPECT_EQ(SipDatagramGuard::inspect(datagram, datagram.size() + 1), Verdict::TooLarge);
}

TEST(SipDatagramGuard, AStreamIsCutIntoWholeMessagesByTheirLength)
{
    const std::string options = replaced(message("OPTIONS sip:1001@127.0.0.1 SIP/2.0"), "/UDP", "/TCP");
    const std::string withBody = replaced(request({}, "0123456789"), "/UDP", "/TCP");
    // Everything up to and including the blank line. With no body behind it, the rows with a bad
    // length show that the verdict comes from the header alone, before the announced bytes arrive.
    const std::string head = withBody.substr(0, withBody.find("\r\n\r\n") + 4);
    const std::string compact = replaced(withBody, "Content-Length", "l");
    const struct
    {
        const char *label;
        std::string stream;
        // Pass with a length of 0 means no whole message is there yet and no rule is broken: more
        // bytes may follow. In the refused rows both numbers are 0.
        Verdict verdict;
        std::size_t skipped;
        // Size of the first message alone, head and body, counted from after the skipped bytes. Of
        // two at once, the second starts at skipped + length.
        std::size_t length;
    } cases[] = {
        {"one message", options, Verdict::Pass, 0, options.size()},
        {"two at once", options + withBody, Verdict::Pass, 0, options.size()},
        {"after keep-alives", "\r\n\r\n\r\n" + options, Verdict::Pass, 6, options.size()},
        {"keep-alives alone", "\r\n\r\n", Verdict::Pass, 4, 0},
        {"its head in part", options.substr(0, 40), Verdict::Pass, 0, 0},
        {"its body in part", withBody.substr(0, withBody.size() - 1), Verdict::Pass, 0, 0},
        {"its body whole", withBody, Verdict::Pass, 0, withBody.size()},
        {"a compact length", compact, Verdict::Pass, 0, compact.size()},
        {"8,193 bytes without the head's end", std::string(8193, 'x'), Verdict::TooLarge, 0, 0},
        {"a length beyond 8 KB", replaced(head, "Content-Length: 10", "Content-Length: 99999"), Verdict::TooLarge, 0, 0},
        {"a length of 6 digits", replaced(head, "Content-Length: 10", "Content-Length: 100000"),
         Verdict::LengthMismatch, 0, 0},
        {"a negative length", replaced(head, "Content-Length: 10", "Content-Length: -1"), Verdict::LengthMismatch, 0, 0},
        {"two lengths", replaced(head, "Content-Length: 10", "Content-Length: 10\r\nl: 10"), Verdict::LengthMismatch, 0,
         0},
    };
    for (const auto &c : cases)
    {
        // 99999 is read as a number and then found too large; 100000 has one digit too many and
        // counts as a malformed length. A long and a compact header together are two lengths, even
        // with equal values.
        const SipDatagramGuard::Framed framed = SipDatagramGuard::frame(c.stream);
        EXPECT_EQ(int(framed.verdict), int(c.verdict)) << c.label << ": " << SipDatagramGuard::describe(framed.verdict);
        EXPECT_EQ(framed.skipped, c.skipped) << c.label;
        EXPECT_EQ(framed.length, c.length) << c.label;
    }
    // Over TCP a request's Via must say TCP.
    using SipDatagramGuard::Transport;
    // frame() is given no transport, so the Via is matched against it here. Over UDP this same
    // text is an IncompleteRequest.
    EXPECT_EQ(SipDatagramGuard::inspect(options, options.size(), Transport::Tcp), Verdict::Pass);
    const std::string overUdp = message("OPTIONS sip:1001@127.0.0.1 SIP/2.0");
    EXPECT_EQ(SipDatagramGuard::inspect(overUdp, overUdp.size(), Transport::Tcp), Verdict::IncompleteRequest);
    const std::string tcpContact = replaced(options, "Contact: <sip:2001@127.0.0.1:5070>",
                                            "Contact: <sip:2001@127.0.0.1:5070;transport=tcp>");
    EXPECT_EQ(SipDatagramGuard::inspect(tcpContact, tcpContact.size(), Transport::Tcp), Verdict::Pass);
}

TEST(SipDatagramGuard, AnUnservedRequestIsRefusedStatelessly)
{
    // The second Via lands below Max-Forwards, apart from the first, so the answer has to gather
    // Via lines from the whole header. CSeq says INVITE under a SUBSCRIBE and is expected back
    // just as it came.
    const std::string subscribe = message("SUBSCRIBE sip:1001@127.0.0.1 SIP/2.0",
                                          "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-2\r\n");
    const std::string answer = SipDatagramGuard::refusal(subscribe);
    // Stops here on an empty answer: answer.size() - 21 below would wrap round and make substr()
    // throw.
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "SIP/2.0 405 Method Not Allowed");
    // Both Vias in their order, the dialog's identifiers as they came, a To tag of its own.
    EXPECT_LT(answer.find("branch=z9hG4bK-1"), answer.find("branch=z9hG4bK-2"));
    EXPECT_NE(answer.find("\r\nFrom: \"Alice\" <sip:2001@127.0.0.1:5070>;tag=a1\r\n"), std::string::npos);
    EXPECT_NE(answer.find("\r\nTo: <sip:1001@127.0.0.1:5062>;tag=refused"), std::string::npos);
    EXPECT_NE(answer.find("\r\nCall-ID: call-1@127.0.0.1\r\nCSeq: 1 INVITE\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 21), "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(inspect(answer), Verdict::Pass);
    // A retransmission gets the same tag; a To that has one keeps it.
    EXPECT_EQ(SipDatagramGuard::refusal(subscribe), answer);
    std::string inDialog = subscribe;
    // "5062>" first occurs in the To line: this start line has no port, and Via and From say 5070.
    inDialog.replace(inDialog.find("5062>"), 5, "5062>;tag=b2");
    EXPECT_NE(SipDatagramGuard::refusal(inDialog).find("To: <sip:1001@127.0.0.1:5062>;tag=b2\r\n"), std::string::npos);
    // Nothing for an ACK, nor without the headers a response needs.
    EXPECT_TRUE(SipDatagramGuard::refusal(message("ACK sip:1001@127.0.0.1 SIP/2.0")).empty());
    EXPECT_TRUE(SipDatagramGuard::refusal("NOTIFY sip:1001@127.0.0.1 SIP/2.0\r\nContent-Length: 0\r\n\r\n").empty());
}

TEST(SipSourceBudget, ASenderOverItsShareWaitsWhileOthersAreHeard)
{
    using namespace std::chrono_literals;
    SipSourceBudget budget;
    // Time is handed in with each call, so the test moves the clock by adding to start and never
    // sleeps.
    const SipSourceBudget::Clock::time_point start{};
    SipSourceBudget::Source loud;
    loud.family = 2;
    loud.port = 5070;
    SipSourceBudget::Source quiet = loud;
    // Only the port differs, so two ports of one address count as two senders.
    quiet.port = 5071;

    EXPECT_TRUE(budget.admit(loud, start));
    // 100 ms more than the share: at a quarter of a second per second that debt takes 400 ms to
    // clear. After 399 ms, 99.75 ms are back; after 401 ms, 100.25 ms.
    budget.charge(loud, SipSourceBudget::burst + 100ms, start);
    EXPECT_FALSE(budget.admit(loud, start));
    EXPECT_TRUE(budget.admit(quiet, start));
    // A quarter of a second comes back each second.
    EXPECT_FALSE(budget.admit(loud, start + 399ms));
    EXPECT_TRUE(budget.admit(loud, start + 401ms));
    // A debt is at most one burst: four seconds pay it back, no fewer.
    budget.charge(loud, 10s, start + 401ms);
    // 3,900 ms bring back 975 ms and 4,010 ms bring back 1,002.5 ms, on either side of a
    // one-second debt. Without the cap, the 10 s charged would need about 40 s.
    EXPECT_FALSE(budget.admit(loud, start + 401ms + 3900ms));
    EXPECT_TRUE(budget.admit(loud, start + 401ms + 4010ms));

    // A table of the senders heard last: the 65th takes the oldest place, with a full share.
    SipSourceBudget table;
    table.charge(loud, SipSourceBudget::burst, start);
    // Together with loud this is one sender more than the table has places for. The others come 1
    // ms later, which leaves loud the one heard longest ago.
    for (int i = 0; i < int(SipSourceBudget::tracked); ++i)
    {
        SipSourceBudget::Source other = quiet;
        other.port = std::uint16_t(6000 + i);
        EXPECT_TRUE(table.admit(other, start + 1ms));
    }
    EXPECT_TRUE(table.admit(loud, start + 2ms));
}

TEST(SipGuardReport, EachKindIsSaidAtMostOnceAMinuteWithItsCount)
{
    using namespace std::chrono_literals;
    // Running totals, one for each Verdict and indexed by its value; the report works out what is
    // new from the totals it was given before.
    SipReceiveGuard::Counts counts{};
    counts[std::size_t(Verdict::TooLarge)] = 5; // before this engine: not ours
    // The totals passed here are the starting point, so the 5 are never reported: the later line
    // says 2, not 7.
    SipGuardReport report(counts);
    const SipGuardReport::Clock::time_point start{};
    EXPECT_TRUE(report.lines(counts, start).empty());

    counts[std::size_t(Verdict::ControlByte)] += 1;
    counts[std::size_t(Verdict::Pass)] += 100;
    EXPECT_EQ(report.lines(counts, start),
              std::vector<std::string>{"SIP guard: 1 datagram turned away, a NUL or control byte"});
    counts[std::size_t(Verdict::ControlByte)] += 3;
    counts[std::size_t(Verdict::TooLarge)] += 2;
    // The minute runs for each kind by itself. TooLarge has not been named yet and comes out at 30
    // s, while the 3 new control bytes wait because their kind was last named at start.
    EXPECT_EQ(report.lines(counts, start + 30s),
              std::vector<std::string>{"SIP guard: 2 datagrams turned away, over 8192 bytes"});
    EXPECT_TRUE(report.lines(counts, start + 59s).empty());
    // Exactly 60 s after the kind's last line is enough. The 3 held back are named now, without
    // the 1 already reported.
    EXPECT_EQ(report.lines(counts, start + 60s),
              std::vector<std::string>{"SIP guard: 3 datagrams turned away, a NUL or control byte"});
}
