/*
 * Decides from the raw bytes whether a SIP message may go on to the engine, cuts messages out of a
 * TCP stream, and writes the 405 answer for a request that is not served. Both inspect and refusal
 * rest on read, which splits the text into start line, headers and body and stops at the first
 * broken bound. For a stream, frame finds where a message ends by its Content-Length alone and
 * leaves the full checks to inspect. No state is kept between calls, and the parsed pieces are
 * views into the caller's buffer, which must outlive them.
 */
#include "core/engine/sip_datagram_guard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    using Verdict = SipDatagramGuard::Verdict;
    using namespace SipDatagramGuard;

    // Folds ASCII letters only, so the result does not depend on the locale and bytes above 127
    // pass through unchanged, where std::tolower would be undefined for a negative char.
    char lower(char c)
    {
        return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }

    bool sameText(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    // Searches without regard to case and returns an offset into text, not into the part after
    // from. A from too near the end for wanted to fit gives npos, so callers can step past a match
    // without checking the length first.
    std::size_t findText(std::string_view text, std::string_view wanted, std::size_t from = 0)
    {
        if (wanted.size() > text.size())
            return std::string_view::npos;
        for (std::size_t i = from; i + wanted.size() <= text.size(); ++i)
        {
            if (sameText(text.substr(i, wanted.size()), wanted))
                return i;
        }
        return std::string_view::npos;
    }

    std::string_view trimmed(std::string_view text)
    {
        // Line ends count as blank because a folded header's value keeps the CRLF between its
        // lines.
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!text.empty() && blank(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && blank(text.back()))
            text.remove_suffix(1);
        return text;
    }

    bool isDigit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool isAlphaNumeric(char c)
    {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // Strchr also matches the string's terminator, so a NUL would count as a token character here.
    // Read turns away text with a NUL before names or methods are tested.
    bool isTokenChar(char c)
    {
        return isAlphaNumeric(c) || std::strchr("-.!%*_+`'~", c) != nullptr;
    }

    // Any other character ends a host, so the colon before a port, a semicolon or a closing angle
    // bracket is never counted in its length.
    bool isHostChar(char c)
    {
        return isAlphaNumeric(c) || c == '.' || c == '-' || c == '_';
    }

    // The length of the host at the start of text (a bracketed IPv6 address
    // or a run of host characters).
    std::size_t hostLength(std::string_view text)
    {
        if (!text.empty() && text.front() == '[')
        {
            const std::size_t close = text.find(']');
            // Without a closing bracket the whole rest counts as the host, so a long unclosed
            // address still runs into maxHost.
            return close == std::string_view::npos ? text.size() : close + 1;
        }
        std::size_t length = 0;
        while (length < text.size() && isHostChar(text[length]))
            ++length;
        return length;
    }

    // The text after a host: a port there has at most five digits and is at
    // most 65535 (a longer number wraps inside the engine and crashes it).
    bool portFits(std::string_view afterHost)
    {
        if (afterHost.empty() || afterHost.front() != ':')
            return true;
        // Digits is an index as well as a count: it starts at 1, past the colon. In ":65536" the
        // five digits give 65536, which is refused at the end; in ":123456" the sixth digit is met
        // at index 6 and refused before it is added. The value therefore stays at or below 99999
        // and cannot overflow. A colon with no digits gives 0 and fits.
        std::size_t digits = 1;
        unsigned value = 0;
        while (digits < afterHost.size() && isDigit(afterHost[digits]))
        {
            if (digits > 5)
                return false;
            value = value * 10 + unsigned(afterHost[digits] - '0');
            ++digits;
        }
        return value <= 65535;
    }

    // Where the host of a SIP URI starts, given the text right after "sip:".
    std::size_t hostStart(std::string_view afterScheme)
    {
        for (std::size_t i = 0; i < afterScheme.size(); ++i)
        {
            const char c = afterScheme[i];
            if (c == '@')
                return i + 1;
            if (c == ' ' || c == '\t' || c == '<' || c == '>' || c == '?' || c == ',' || c == '"' || c == '\r')
                break;
        }
        return 0;
    }

    // Every host in the text after "sip:"/"sips:" and after a Via's
    // "SIP/2.0/transport" is within maxHost, and its port within its range.
    Verdict hostsFit(std::string_view text)
    {
        const auto check = [](std::string_view fromHost) {
            const std::size_t length = hostLength(fromHost);
            if (length > maxHost)
                return Verdict::LongHost;
            return portFits(fromHost.substr(length)) ? Verdict::Pass : Verdict::BadPort;
        };
        // Each occurrence is looked at, since one value can hold several URIs or Vias. The search
        // resumes three characters on, just past the "sip" found.
        for (std::size_t at = findText(text, "sip"); at != std::string_view::npos; at = findText(text, "sip", at + 3))
        {
            // Inside a longer word, as in "gossip:", the letters are no scheme.
            if (at > 0 && isAlphaNumeric(text[at - 1]))
                continue;
            std::size_t after = at + 3;
            if (after < text.size() && lower(text[after]) == 's')
                ++after;
            if (after < text.size() && text[after] == ':')
            {
                const std::string_view rest = text.substr(after + 1);
                // The rest runs to the end of the value, not of the URI; hostStart and hostLength
                // find the limits themselves.
                if (const Verdict verdict = check(rest.substr(hostStart(rest))); verdict != Verdict::Pass)
                    return verdict;
            }
            else if (text.substr(at).size() > 8 && sameText(text.substr(at, 8), "SIP/2.0/"))
            {
                std::size_t i = at + 8;
                while (i < text.size() && isTokenChar(text[i]))
                    ++i;
                while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                    ++i;
                if (const Verdict verdict = check(text.substr(i)); verdict != Verdict::Pass)
                    return verdict;
            }
        }
        return Verdict::Pass;
    }

    struct StartLine
    {
        bool valid = false;
        bool request = false;
        std::string_view method;
        std::string_view uri;
    };

    // Takes a response or a request and leaves valid false for anything else. A response sets only
    // valid, so method and uri stay empty and callers must look at request before they use them.
    // The views point into line.
    StartLine readStartLine(std::string_view line)
    {
        StartLine start;
        // The shortest status line, "SIP/2.0 200", has 11 characters; a longer one must have a
        // space at index 11, so a four-digit code is not taken for a status.
        if (line.size() >= 11 && line.substr(0, 8) == "SIP/2.0 " && isDigit(line[8]) && isDigit(line[9])
            && isDigit(line[10]) && (line.size() == 11 || line[11] == ' '))
        {
            start.valid = true;
            return start;
        }
        const std::size_t methodEnd = line.find(' ');
        if (methodEnd == std::string_view::npos || methodEnd == 0 || methodEnd > 32)
            return start;
        for (std::size_t i = 0; i < methodEnd; ++i)
        {
            if (!isTokenChar(line[i]))
                return start;
        }
        const std::size_t uriEnd = line.find(' ', methodEnd + 1);
        // What follows the second space must be exactly the version, so a URI with a space in it,
        // a trailing blank or a version in lower case makes the line invalid.
        if (uriEnd == std::string_view::npos || uriEnd == methodEnd + 1 || line.substr(uriEnd + 1) != "SIP/2.0")
            return start;
        start.valid = true;
        start.request = true;
        start.method = line.substr(0, methodEnd);
        start.uri = line.substr(methodEnd + 1, uriEnd - methodEnd - 1);
        return start;
    }

    // The whole URI has one bound and the part after host and port another. A URI of another
    // scheme, such as "tel:", is held to the first bound alone.
    Verdict checkRequestUri(std::string_view uri)
    {
        if (uri.size() > maxRequestUri)
            return Verdict::LongUri;
        std::size_t schemeEnd = 0;
        if (uri.size() > 4 && sameText(uri.substr(0, 4), "sip:"))
            schemeEnd = 4;
        else if (uri.size() > 5 && sameText(uri.substr(0, 5), "sips:"))
            schemeEnd = 5;
        else
            return Verdict::Pass;
        const std::string_view rest = uri.substr(schemeEnd);
        const std::size_t host = hostStart(rest);
        const std::size_t length = hostLength(rest.substr(host));
        if (length > maxHost)
            return Verdict::LongHost;
        std::size_t tail = host + length;
        if (!portFits(rest.substr(tail)))
            return Verdict::BadPort;
        // PortFits has accepted the port, so it is stepped over here and does not count towards
        // the tail. For "sip:bob@host:5060;lr" the tail measured is ";lr", 3 characters.
        if (tail < rest.size() && rest[tail] == ':')
        {
            ++tail;
            while (tail < rest.size() && isDigit(rest[tail]))
                ++tail;
        }
        return rest.size() - tail > maxRequestUriTail ? Verdict::LongUri : Verdict::Pass;
    }

    // One header: its name and its value, continuation lines included.
    struct Header
    {
        std::string_view name;
        std::string_view value;
        std::string_view text; // the whole header, without its last CRLF
    };

    // The header's lines, after the start line; head ends with CRLF. False
    // when a line breaks a bound.
    Verdict readHeaders(std::string_view head, std::string_view &startLine, std::vector<Header> &headers)
    {
        int lines = 0;
        std::size_t at = 0;
        bool first = true;
        while (at < head.size())
        {
            // The search cannot fail, because head ends with CRLF and at stays at the start of a
            // line. A head without that ending would make end npos and break the step to the next
            // line.
            const std::size_t end = head.find("\r\n", at);
            const std::string_view line = head.substr(at, end - at);
            if (line.size() > maxLine)
                return Verdict::LongLine;
            for (char c : line)
            {
                const auto byte = static_cast<unsigned char>(c);
                // Lines are split at CRLF pairs, so a CR or LF still inside one stands alone and
                // is refused with the other control bytes. Tab is let through as a blank.
                if ((byte < 0x20 && c != '\t') || byte == 0x7f)
                    return Verdict::ControlByte;
            }
            if (first)
            {
                startLine = line;
                first = false;
            }
            else
            {
                // Continuation lines count too, so folding a header does not get more lines under
                // the bound.
                if (++lines > maxHeaderLines)
                    return Verdict::TooManyHeaders;
                if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                {
                    if (headers.empty())
                        return Verdict::NotSip;
                    Header &last = headers.back();
                    const char *valueStart = last.value.data();
                    // A continuation widens the last header's views up to the end of this line.
                    // That works because both lines lie in the same buffer; the CRLF and the
                    // leading blank between them become part of the value.
                    last.value = std::string_view(valueStart, std::size_t(line.data() + line.size() - valueStart));
                    last.text = std::string_view(last.text.data(),
                                                 std::size_t(line.data() + line.size() - last.text.data()));
                }
                else
                {
                    const std::size_t colon = line.find(':');
                    if (colon == std::string_view::npos)
                        return Verdict::NotSip;
                    // A header's name is a token (the parser takes a message
                    // with a name of ";Content-Length" and reads none of it).
                    const std::string_view name = trimmed(line.substr(0, colon));
                    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar))
                        return Verdict::NotSip;
                    // The value keeps its blanks, so code that compares or counts it must trim it
                    // first, while text keeps the header as it came for refusal to copy.
                    headers.push_back({name, line.substr(colon + 1), line});
                }
            }
            at = end + 2;
        }
        return Verdict::Pass;
    }

    // A header may come under its full name or its one-letter form, and both must be recognised,
    // or a "v:" or "l:" would slip past the checks on Via and Content-Length. CSeq and
    // Max-Forwards have no short form and are compared directly.
    bool named(const Header &header, std::string_view full, std::string_view compact)
    {
        return sameText(header.name, full) || sameText(header.name, compact);
    }

    // Case matters here, as it does for SIP methods. The Allow line in refusal names none of these
    // four, so a change to one list needs a change to the other.
    bool isUnservedMethod(std::string_view method)
    {
        for (std::string_view unserved : {"SUBSCRIBE", "NOTIFY", "PUBLISH", "REFER"})
        {
            if (method == unserved)
                return true;
        }
        return false;
    }

    // The engine answers a request without these with a 400 of its own,
    // which can crash it; and a response goes where the top Via says, so a
    // request must name there the transport it came by (one that came over
    // UDP not TCP to anywhere).
    // Without an RFC 3261 branch there, the engine makes one of its own from
    // From, To, Call-ID and CSeq, and crashes when one did not parse.
    bool complete(std::string_view method, const std::vector<Header> &headers, Transport transport)
    {
        const std::string_view transportName = transport == Transport::Tcp ? "TCP" : "UDP";
        bool via = false, from = false, to = false, callId = false, sequence = false, hops = false, contact = false;
        for (const Header &header : headers)
        {
            // Only the topmost Via is judged: once it has passed, via stays true and later ones
            // are left alone, and if it fails the request is refused at once.
            if (named(header, "Via", "v") && !via)
            {
                const std::string_view value = trimmed(header.value);
                const std::string_view top = value.substr(0, value.find(','));
                // "SIP/2.0/UDP " is 12 characters, so the length test makes index 11 readable. The
                // blank expected there keeps a longer transport name that merely begins with the
                // same three letters from matching.
                via = top.size() > 12 && sameText(top.substr(0, 8), "SIP/2.0/")
                      && sameText(top.substr(8, 3), transportName) && (top[11] == ' ' || top[11] == '\t')
                      && top.find(";branch=z9hG4bK") != std::string_view::npos;
                if (!via)
                    return false;
            }
            from = from || named(header, "From", "f");
            to = to || named(header, "To", "t");
            callId = callId || named(header, "Call-ID", "i");
            sequence = sequence || sameText(header.name, "CSeq");
            hops = hops || sameText(header.name, "Max-Forwards");
            contact = contact || named(header, "Contact", "m");
        }
        // Max-Forwards is asked of the five methods named here only, so an OPTIONS without it
        // still passes. Contact is asked of INVITE alone.
        return via && from && to && callId && sequence
               && (hops
                   || !(method == "INVITE" || method == "REGISTER" || method == "CANCEL" || method == "BYE"
                        || method == "ACK"))
               && (contact || method != "INVITE");
    }

    // A Contact or Record-Route is where the engine sends the dialog's next
    // requests, and it reads whatever comes back on a connection it opened
    // itself without the guard: over UDP only UDP, over TCP UDP or TCP, and
    // never TLS (sips:).
    bool staysOnTransport(std::string_view value, Transport transport)
    {
        if (findText(value, "sips:") != std::string_view::npos)
            return false;
        constexpr std::string_view parameter = ";transport=";
        for (std::size_t at = findText(value, parameter); at != std::string_view::npos;
             at = findText(value, parameter, at + parameter.size()))
        {
            std::size_t end = at + parameter.size();
            while (end < value.size() && isTokenChar(value[end]))
                ++end;
            const std::string_view name = value.substr(at + parameter.size(), end - at - parameter.size());
            // An empty name equals neither transport and is refused. A value with no transport
            // parameter never enters the loop and is accepted.
            if (!sameText(name, "udp") && !(transport == Transport::Tcp && sameText(name, "tcp")))
                return false;
        }
        return true;
    }

    struct Message
    {
        Verdict verdict = Verdict::Pass;
        StartLine start;
        std::vector<Header> headers;
    };

    // Checks run from the cheap and structural to the specific, and the first failure is the
    // verdict. Unserved comes last on purpose: refusal answers on that verdict and relies on all
    // other checks having been met. On a failure the message holds only what was read up to then.
    Message read(std::string_view datagram, std::size_t size, Transport transport)
    {
        Message message;
        auto fail = [&](Verdict verdict) {
            message.verdict = verdict;
            return message;
        };
        // Size is the full length of what arrived and may exceed the bytes handed over; a message
        // cut short is refused here, since its end cannot be judged.
        if (size > maxDatagram || datagram.size() < size)
            return fail(Verdict::TooLarge);
        if (std::memchr(datagram.data(), '\0', datagram.size()))
            return fail(Verdict::ControlByte);
        const std::size_t headEnd = datagram.find("\r\n\r\n");
        if (headEnd == std::string_view::npos)
            return fail(Verdict::NotSip);
        // Head keeps the CRLF of its last line, which readHeaders needs, and leaves out the empty
        // line that ends the headers.
        const std::string_view head = datagram.substr(0, headEnd + 2);
        const std::string_view body = datagram.substr(headEnd + 4);

        std::string_view startLine;
        message.headers.reserve(24);
        if (const Verdict verdict = readHeaders(head, startLine, message.headers); verdict != Verdict::Pass)
            return fail(verdict);
        message.start = readStartLine(startLine);
        if (!message.start.valid)
            return fail(Verdict::NotSip);
        if (message.start.request)
        {
            if (const Verdict verdict = checkRequestUri(message.start.uri); verdict != Verdict::Pass)
                return fail(verdict);
        }

        bool lengthSeen = false;
        for (const Header &header : message.headers)
        {
            if (named(header, "Content-Length", "l"))
            {
                const std::string_view value = trimmed(header.value);
                // A second Content-Length is refused even when it repeats the first, so there is
                // no choice of which one counts. The limit on digits bounds the sum built below.
                if (lengthSeen || value.empty() || value.size() > maxLengthDigits)
                    return fail(Verdict::LengthMismatch);
                std::size_t length = 0;
                for (char c : value)
                {
                    if (!isDigit(c))
                        return fail(Verdict::LengthMismatch);
                    length = length * 10 + std::size_t(c - '0');
                }
                // The length must match exactly: with "Content-Length: 10", a body of 9 bytes and
                // one of 11 are both refused.
                if (length != body.size())
                    return fail(Verdict::LengthMismatch);
                lengthSeen = true;
            }
            else if (named(header, "Content-Encoding", "e")
                     || (named(header, "Content-Type", "c")
                         && findText(header.value, "multipart") != std::string_view::npos))
            {
                return fail(Verdict::UnservedContent);
            }
            if (const Verdict verdict = hostsFit(header.value); verdict != Verdict::Pass)
                return fail(verdict);
            if ((named(header, "Contact", "m") || sameText(header.name, "Record-Route"))
                && !staysOnTransport(header.value, transport))
                return fail(Verdict::OtherTransport);
        }
        // Without a Content-Length the message may only end at the empty line; a body then has no
        // stated length to be held to.
        if (!lengthSeen && !body.empty())
            return fail(Verdict::LengthMismatch);
        if (message.start.request && !complete(message.start.method, message.headers, transport))
            return fail(Verdict::IncompleteRequest);
        if (message.start.request && isUnservedMethod(message.start.method))
            return fail(Verdict::Unserved);
        return message;
    }

    // The tag is derived from the Call-ID, so a request sent again gets the same tag without any
    // record of the first answer. The low 32 bits of the hash become eight hex digits, lowest
    // first: a hash ending in 1a2b gives "refusedb2a1" and four more.
    std::string toTag(std::string_view callId)
    {
        static const char digits[] = "0123456789abcdef";
        std::size_t hash = std::hash<std::string_view>{}(callId);
        std::string tag = "refused";
        for (int i = 0; i < 8; ++i, hash >>= 4)
            tag += digits[hash & 0xf];
        return tag;
    }

    // Only what follows the last > is searched, so a ";tag=" inside the URI's brackets is not
    // taken for the header's own. Without brackets the whole value is searched.
    bool hasTag(std::string_view toValue)
    {
        const std::size_t close = toValue.rfind('>');
        const std::string_view parameters = close == std::string_view::npos ? toValue : toValue.substr(close);
        return findText(parameters, ";tag=") != std::string_view::npos;
    }
}

namespace SipDatagramGuard
{
    // The bounds in these texts are written out, so they do not follow a change to the constants.
    // Inspect and frame never give TooManySenders, OverBudget, TooManyConnections or SlowMessage.
    // The switch has no default, which lets a compiler warn about a verdict without a text.
    const char *describe(Verdict verdict)
    {
        switch (verdict)
        {
        case Verdict::Pass:
            return "passed";
        case Verdict::TooLarge:
            return "over 8192 bytes";
        case Verdict::NotSip:
            return "not a whole SIP message";
        case Verdict::ControlByte:
            return "a NUL or control byte";
        case Verdict::LongLine:
            return "a line over 2048 bytes";
        case Verdict::TooManyHeaders:
            return "over 64 header lines";
        case Verdict::LengthMismatch:
            return "a Content-Length that is not the body's";
        case Verdict::LongUri:
            return "a Request-URI over its bound";
        case Verdict::LongHost:
            return "a host name over 64 characters";
        case Verdict::BadPort:
            return "a port beyond 65535";
        case Verdict::IncompleteRequest:
            return "a request without a Via of its transport with a branch, From, To, Call-ID, CSeq, Max-Forwards or "
                   "an INVITE's Contact";
        case Verdict::UnservedContent:
            return "a multipart or encoded body";
        case Verdict::OtherTransport:
            return "a Contact or Record-Route over another transport";
        case Verdict::Unserved:
            return "a request the phone does not serve (refused)";
        case Verdict::TooManySenders:
            return "a new sender while 128 others are in use or heard of late";
        case Verdict::OverBudget:
            return "a sender over its share of the engine";
        case Verdict::TooManyConnections:
            return "a TCP connection dropped for a newer one while 32 were open";
        case Verdict::SlowMessage:
            return "a message over TCP not whole within 30 s";
        case Verdict::Count:
            break;
        }
        return "unknown";
    }

    // Line ends must be let through before read, which would call them NotSip for want of a start
    // line. An empty datagram passes by the same test.
    Verdict inspect(std::string_view datagram, std::size_t size, Transport transport)
    {
        // A keep-alive of line ends: the engine skips it.
        if (size <= 4 && datagram.size() == size && datagram.find_first_not_of("\r\n") == std::string_view::npos)
            return Verdict::Pass;
        return read(datagram, size, transport).verdict;
    }

    // Finds the first message in the bytes gathered so far. Skipped counts the line ends before
    // it, and length is counted from there, so the message is the length bytes after skipped.
    // Length is set only once the whole message is present; until then the caller gathers more and
    // calls again from the same start.
    Framed frame(std::string_view stream)
    {
        Framed framed;
        // When the stream holds nothing but line ends the search gives npos, and the minimum turns
        // that into the whole stream.
        framed.skipped = std::min(stream.find_first_not_of("\r\n"), stream.size());
        const std::string_view rest = stream.substr(framed.skipped);
        const std::size_t headEnd = rest.find("\r\n\r\n");
        if (headEnd == std::string_view::npos)
        {
            // Headers that have not ended within maxDatagram never will fit, so the verdict comes
            // now and the buffer need not grow further.
            if (rest.size() > maxDatagram)
                framed.verdict = Verdict::TooLarge;
            return framed;
        }
        const std::string_view head = rest.substr(0, headEnd + 2);
        std::size_t bodyLength = 0;
        bool lengthSeen = false;
        // Starts after the start line and goes line by line; each search succeeds because head
        // ends with CRLF. When the start line is all there is, at equals the size and the loop
        // does not run.
        for (std::size_t at = head.find("\r\n") + 2; at < head.size(); at = head.find("\r\n", at) + 2)
        {
            const std::string_view line = head.substr(at, head.find("\r\n", at) - at);
            const std::size_t colon = line.find(':');
            // Lines without a colon and continuation lines are passed over without a verdict; the
            // full reading of the message judges them.
            if (colon == std::string_view::npos || line.empty() || line.front() == ' ' || line.front() == '\t')
                continue;
            const std::string_view name = trimmed(line.substr(0, colon));
            if (!sameText(name, "Content-Length") && !sameText(name, "l"))
                continue;
            const std::string_view value = trimmed(line.substr(colon + 1));
            // The same rules as in read, but they matter more here: in a stream a wrong length
            // would also misplace the start of the next message.
            if (lengthSeen || value.empty() || value.size() > maxLengthDigits
                || !std::all_of(value.begin(), value.end(), isDigit))
            {
                framed.verdict = Verdict::LengthMismatch;
                return framed;
            }
            for (char c : value)
                bodyLength = bodyLength * 10 + std::size_t(c - '0');
            lengthSeen = true;
        }
        // With the headers ending at 300 and a Content-Length of 150 the message takes 300 + 4 +
        // 150 = 454 bytes. If 400 have arrived, length is left unset; if 500 have, it is 454 and
        // the other 46 belong to what follows. Without a Content-Length the message ends at the
        // empty line.
        const std::size_t whole = headEnd + 4 + bodyLength;
        if (whole > maxDatagram)
            framed.verdict = Verdict::TooLarge;
        else if (whole <= rest.size())
            framed.length = whole;
        return framed;
    }

    // Builds the answer to a request that is well formed, whether its method is unserved or it
    // passed. Everything else gives an empty string, which means that nothing is to be sent.
    std::string refusal(std::string_view request, Transport transport)
    {
        const Message message = read(request, request.size(), transport);
        if (message.verdict != Verdict::Unserved && message.verdict != Verdict::Pass)
            return {};
        // A response is not answered, and neither is an ACK, for which SIP has no response.
        if (!message.start.request || message.start.method == "ACK")
            return {};
        std::string vias;
        const Header *from = nullptr, *to = nullptr, *callId = nullptr, *sequence = nullptr;
        for (const Header &header : message.headers)
        {
            if (named(header, "Via", "v"))
                vias.append(header.text).append("\r\n");
            else if (named(header, "From", "f"))
                from = &header;
            else if (named(header, "To", "t"))
                to = &header;
            else if (named(header, "Call-ID", "i"))
                callId = &header;
            else if (sameText(header.name, "CSeq"))
                sequence = &header;
        }
        // Complete has seen to these for a request that got this far; the test keeps the pointers
        // used below from depending on that.
        if (vias.empty() || !from || !to || !callId || !sequence)
            return {};
        std::string answer = "SIP/2.0 405 Method Not Allowed\r\n";
        answer += vias;
        answer.append(from->text).append("\r\n");
        answer.append(to->text);
        // A To without a tag gets one, as SIP asks of a final response; a request within a dialog
        // already carries it and must get it back unchanged. The header's text has no CRLF yet, so
        // the tag lands at the end of its last line.
        if (!hasTag(to->value))
            answer.append(";tag=").append(toTag(trimmed(callId->value)));
        answer.append("\r\n");
        answer.append(callId->text).append("\r\n");
        answer.append(sequence->text).append("\r\n");
        answer += "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, UPDATE\r\nContent-Length: 0\r\n\r\n";
        return answer;
    }
}
