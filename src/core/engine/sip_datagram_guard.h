#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// What a datagram on the SIP socket must be before the engine's parser sees
// it. The parser keeps one stream per sender across datagrams, so a datagram
// that is not one whole message (a NUL, a body shorter than its
// Content-Length) leaves that sender unheard for good; and a few shapes cost
// it memory or time out of all proportion (a Request-URI parameter of 400
// characters takes 200 MB and 0.2 s, a host name of 1,000 characters 0.3 s).
// Each bound is well above what this program's own traffic holds.
namespace SipDatagramGuard
{
    // The largest INVITE of our traffic (with its SDP) is about 1.4 KB.
    constexpr std::size_t maxDatagram = 8192;
    // A start line or header line; a caller name of about 2,000 characters
    // still rings.
    constexpr std::size_t maxLine = 2048;
    // Header lines, continuation lines included; our messages hold about 15.
    constexpr int maxHeaderLines = 64;
    // The Request-URI, and its part after the host and port (parameters and
    // headers): its parse costs grow with the square of that part. Ours is
    // our own contact, with at most a transport and a GRUU (about 60).
    constexpr std::size_t maxRequestUri = 256;
    constexpr std::size_t maxRequestUriTail = 96;
    // A host name in a SIP URI or a Via; quadratic in the parser as well.
    constexpr std::size_t maxHost = 64;
    // Content-Length digits: a message here is never longer than 8 KB.
    constexpr std::size_t maxLengthDigits = 5;

    // Why a datagram is not passed on; Pass lets it through, Unserved is
    // answered here with a refusal and not passed on.
    enum class Verdict
    {
        Pass,
        TooLarge,       // over maxDatagram
        NotSip,         // no SIP start line, or no end of the header
        ControlByte,    // NUL anywhere, another control byte in the header, a bare CR or LF
        LongLine,       // a line over maxLine
        TooManyHeaders, // over maxHeaderLines
        LengthMismatch, // Content-Length absent with a body, repeated, not a number, or not the body's length
        LongUri,        // Request-URI or its tail over its bound
        LongHost,       // a host over maxHost
        BadPort,        // a port in a URI or Via over five digits or 65535
        IncompleteRequest, // a request without a header the engine needs, or a top Via not UDP or without a 3261 branch
        UnservedContent, // a body the engine would unpack: multipart or any Content-Encoding
        OtherTransport,  // a Contact or Record-Route naming another transport (TCP or TLS over UDP, sips:)
        Unserved,        // SUBSCRIBE, NOTIFY, PUBLISH, REFER: the program makes calls only
        TooManySenders,    // a new sender while SipSenderChannels::maxSenders are in use or heard of late
        OverBudget,      // the sender used up its share of the engine (decided by SipSourceBudget)
        TooManyConnections, // a TCP connection dropped for a newer one (SipStreamGuard::maxConnections)
        SlowMessage,        // a message over TCP not whole within SipStreamGuard::wholeWithin
        Count
    };
    constexpr std::size_t verdictCount = std::size_t(Verdict::Count);

    // A few words for the diagnostic log.
    const char *describe(Verdict verdict);

    // What a message came by: a request's top Via must name it.
    enum class Transport
    {
        Udp,
        Tcp
    };

    // datagram: what was received (at most the buffer); size: its real length,
    // which may be larger than what the buffer took.
    Verdict inspect(std::string_view datagram, std::size_t size, Transport transport = Transport::Udp);

    // The first message of what a TCP connection has sent: skipped, the line
    // ends before it (keep-alives); length, the whole message after them by
    // its Content-Length (none is none over a stream), 0 while part of it has
    // yet to come. A verdict other than Pass when what came already breaks a
    // bound: a head without its end or a whole over maxDatagram, a
    // Content-Length that is not one number.
    struct Framed
    {
        Verdict verdict = Verdict::Pass;
        std::size_t skipped = 0;
        std::size_t length = 0;
    };
    Framed frame(std::string_view stream);

    // The stateless answer to an unserved request: 405 with what we allow,
    // the request's Via, From, To (tagged), Call-ID and CSeq. Empty when the
    // request is an ACK (never answered) or lacks one of them.
    std::string refusal(std::string_view request, Transport transport = Transport::Udp);
}
