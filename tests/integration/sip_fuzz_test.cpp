// A mutational fuzz campaign against the real engine (liblinphone) on
// 127.0.0.1: valid messages of our own traffic, mutated (bytes flipped and
// inserted, cut, headers repeated and exploded, numbers and parameters made
// huge, NUL and control bytes, Content-Length lies, lines dropped, messages
// spliced), sent one at a time from eight senders. After every block the
// engine must answer an OPTIONS from one of them and from another sender; once
// the transactions the datagrams started have ended, its heap must be back
// within 4 MiB of where it was.
//
// KALIMBARA_FUZZ_DATAGRAMS (20000, 2500 under AddressSanitizer), KALIMBARA_FUZZ_SEED (fixed), and
// KALIMBARA_FUZZ_SECONDS (150) set the campaign; KALIMBARA_FUZZ_OUT the folder
// where the datagrams of the block under way are kept (a crash leaves them
// there; a wedge keeps them under the block's name); KALIMBARA_FUZZ_REPLAY
// names such a file to send again instead.
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <random>

#include "core/engine/linphone_engine.h"
#include "core/engine/sip_receive_guard.h"
#include "support/loopback_engine_test.h"
#include "support/process_memory.h"
#include "support/sip_probe.h"
#include "support/telephony_harness.h"

namespace
{
    constexpr int block = 500;

    qint64 setting(const char *name, qint64 fallback)
    {
        bool ok = false;
        const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
        return ok ? value : fallback;
    }

    std::uint64_t taken()
    {
        std::uint64_t sum = 0;
        for (std::uint64_t count : SipReceiveGuard::counts())
            sum += count;
        return sum;
    }

    // The messages of our own traffic, as they come to the phone.
    QList<QByteArray> seeds(const SipProbe &from)
    {
        const QByteArray sdp = "v=0\r\no=- 3 3 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                               "m=audio 40000 RTP/AVP 18 0 101\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n"
                               "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
        const QByteArray here = from.here();
        const QByteArray there = from.there();
        const QByteArray dialog = "Via: SIP/2.0/UDP " + here
                                  + ";branch=z9hG4bK-f1;rport\r\n"
                                    "From: \"Alice\" <sip:2001@"
                                  + here
                                  + ">;tag=f1\r\n"
                                    "To: <sip:1001@"
                                  + there
                                  + ">;tag=t1\r\n"
                                    "Call-ID: fuzz@"
                                  + here + "\r\n";
        auto response = [&](const QByteArray &status, const QByteArray &method, const QByteArray &extra,
                            const QByteArray &body) {
            return "SIP/2.0 " + status + "\r\n" + dialog + "CSeq: 20 " + method + "\r\n" + extra
                   + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        return {
            from.request("INVITE", "fz1",
                         "Contact: <sip:2001@" + here
                             + ">\r\nContent-Type: application/sdp\r\n"
                               "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS\r\nRecord-Route: <sip:"
                             + here + ";lr>\r\n",
                         sdp),
            from.request("CANCEL", "fz2"),
            from.request("OPTIONS", "fz3", "Accept: application/sdp\r\n"),
            "BYE sip:1001@" + there + " SIP/2.0\r\n" + dialog
                + "CSeq: 2 BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n",
            "ACK sip:1001@" + there + " SIP/2.0\r\n" + dialog
                + "CSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n",
            response("100 Trying", "INVITE", {}, {}),
            response("180 Ringing", "INVITE", "Contact: <sip:4420@" + here + ">\r\n", {}),
            response("200 OK", "INVITE", "Contact: <sip:4420@" + here + ">\r\nContent-Type: application/sdp\r\n", sdp),
            response("401 Unauthorized", "REGISTER",
                     "WWW-Authenticate: Digest realm=\"127.0.0.1\", nonce=\"4a8b3c\", algorithm=MD5, qop=\"auth\"\r\n",
                     {}),
            response("200 OK", "REGISTER", "Contact: <sip:1001@" + there + ">;expires=300\r\nExpires: 300\r\n", {}),
            response("486 Busy Here", "INVITE", {}, {}),
        };
    }

    class Mutator
    {
    public:
        Mutator(quint64 seed, QList<QByteArray> seeds)
            : m_random(seed)
            , m_seeds(std::move(seeds))
        {
        }

        QByteArray next()
        {
            QByteArray out = m_seeds[pick(m_seeds.size())];
            const int rounds = 1 + pick(3);
            for (int i = 0; i < rounds; ++i)
                mutate(out);
            return out.left(70000);
        }

    private:
        int pick(int below) { return below <= 1 ? 0 : int(m_random() % quint64(below)); }

        QList<QByteArray> lines(const QByteArray &message) { return message.split('\n'); }

        void mutate(QByteArray &m)
        {
            if (m.isEmpty())
                m = m_seeds[pick(m_seeds.size())];
            static const char *huge[] = {
                "99999999999999999999",   "-1", "2147483648", "4294967296", "18446744073709551616", "0",
                "00000000000000000000001"};
            static const char bytes[] = {'\0', '\r', '\n', '\t', '\x01', '\x1b', '\x7f', '\xff', ' ',
                                         ':',  ';',  '<',  '>',  '"',    '\\',   '@',    ','};
            switch (pick(11))
            {
            case 0: // flip bytes
                for (int i = 0, n = 1 + pick(8); i < n; ++i)
                    m[pick(m.size())] = char(m[pick(m.size())] ^ char(1 << pick(8)));
                break;
            case 1: // insert a byte of the awkward kind
                for (int i = 0, n = 1 + pick(4); i < n; ++i)
                    m.insert(pick(m.size() + 1), bytes[pick(int(sizeof bytes))]);
                break;
            case 2: // cut
                m.truncate(pick(m.size()));
                break;
            case 3: // repeat a header, a few times or thousands
            {
                QList<QByteArray> all = lines(m);
                const int at = 1 + pick(qMax(1, all.size() - 2));
                const int times = pick(4) == 0 ? 200 + pick(3000) : 1 + pick(5);
                for (int i = 0; i < times && at < all.size(); ++i)
                    all.insert(at, all[at]);
                m = all.join('\n');
                break;
            }
            case 4: // a huge number in place of one
            {
                int at = -1;
                for (int tries = 0; tries < 20 && at < 0; ++tries)
                {
                    const int p = pick(m.size());
                    if (p < m.size() && m[p] >= '0' && m[p] <= '9')
                        at = p;
                }
                if (at < 0)
                    break;
                int end = at;
                while (end < m.size() && m[end] >= '0' && m[end] <= '9')
                    ++end;
                m.replace(at, end - at, huge[pick(int(std::size(huge)))]);
                break;
            }
            case 5: // a long parameter
            {
                int at = m.indexOf(';', pick(m.size()));
                if (at < 0)
                    at = m.indexOf(' ') > 0 ? m.indexOf(' ', m.indexOf(' ') + 1) : 0;
                const int length = pick(3) == 0 ? pick(6000) : pick(120);
                m.insert(qMax(0, at), ";p=" + QByteArray(length, char('a' + pick(26))));
                break;
            }
            case 6: // Content-Length lies
            {
                const int at = m.indexOf("Content-Length: ");
                if (at < 0)
                    break;
                const int end = m.indexOf('\r', at);
                m.replace(at + 16, end - at - 16,
                          pick(2) ? QByteArray::number(pick(70000)) : QByteArray(huge[pick(int(std::size(huge)))]));
                break;
            }
            case 7: // drop a line
            {
                QList<QByteArray> all = lines(m);
                if (all.size() > 1)
                    all.removeAt(pick(all.size()));
                m = all.join('\n');
                break;
            }
            case 8: // separators changed
                for (int i = 0, n = 1 + pick(6); i < n; ++i)
                {
                    const int at = pick(m.size());
                    if (at < m.size() && (m[at] == ':' || m[at] == '<' || m[at] == '>' || m[at] == ';' || m[at] == ' '))
                        m[at] = bytes[pick(int(sizeof bytes))];
                }
                break;
            case 9: // splice another message in
            {
                const QByteArray &other = m_seeds[pick(m_seeds.size())];
                m = m.left(pick(m.size())) + other.mid(pick(other.size()));
                break;
            }
            default: // a long run of one character somewhere
                m.insert(pick(m.size() + 1), QByteArray(pick(3) == 0 ? pick(9000) : pick(300), char(33 + pick(90))));
                break;
            }
        }

        std::mt19937_64 m_random;
        QList<QByteArray> m_seeds;
    };

    void save(const QString &path, const QList<QByteArray> &datagrams)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QDataStream out(&file);
        for (const QByteArray &datagram : datagrams)
            out << datagram;
    }

    QList<QByteArray> load(const QString &path)
    {
        QList<QByteArray> datagrams;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return datagrams;
        QDataStream in(&file);
        while (!in.atEnd())
        {
            QByteArray datagram;
            in >> datagram;
            datagrams << datagram;
        }
        return datagrams;
    }

    class SipFuzzTest : public LoopbackEngineTest
    {
    protected:
        // Waits until the engine has taken everything sent so far, handing on
        // its events meanwhile; false when it stops taking them.
        bool engineTook(std::uint64_t expected, int timeoutMs)
        {
            QElapsedTimer clock;
            clock.start();
            while (taken() < expected)
            {
                if (clock.elapsed() > timeoutMs)
                    return false;
                h.pump.tick();
                QThread::usleep(50);
            }
            return true;
        }
    };
}

TEST_F(SipFuzzTest, MutatedTrafficNeitherCrashesNorWedgesNorGrowsTheEngine)
{
    startEngine();
    std::vector<std::unique_ptr<SipProbe>> senders;
    for (int i = 0; i < 8; ++i)
        senders.push_back(std::make_unique<SipProbe>(port()));
    std::array<std::unique_ptr<SipProbe>, 32> checkers;

    const quint64 seed = quint64(setting("KALIMBARA_FUZZ_SEED", 20261214));
    // Each datagram costs several times more under AddressSanitizer; the ordinary build sends them all.
    constexpr qint64 campaign = addressSanitized() ? 2500 : 20000;
    const qint64 count = setting("KALIMBARA_FUZZ_DATAGRAMS", campaign);
    const qint64 seconds = setting("KALIMBARA_FUZZ_SECONDS", 150);
    QString out = qEnvironmentVariable("KALIMBARA_FUZZ_OUT");
    if (out.isEmpty())
        out = QDir::tempPath() + QStringLiteral("/kalimbara-fuzz");
    QDir().mkpath(out);
    const QString replay = qEnvironmentVariable("KALIMBARA_FUZZ_REPLAY");
    // A replay keeps its blocks apart from the campaign's.
    const QString pending = replay.isEmpty() ? out + QStringLiteral("/pending-%1.bin").arg(seed)
                                             : out + QStringLiteral("/pending-replay.bin");
    const QList<QByteArray> replayed = replay.isEmpty() ? QList<QByteArray>() : load(replay);
    Mutator mutator(seed, seeds(*senders.front()));

    QElapsedTimer clock;
    clock.start();
    long baselineKiB = 0;
    long peakGrowthKiB = 0;
    qint64 sent = 0;
    const qint64 total = replay.isEmpty() ? count : replayed.size();
    for (int blockNumber = 0; sent < total && clock.elapsed() < seconds * 1000; ++blockNumber)
    {
        QList<QByteArray> datagrams;
        for (int i = 0; i < block && sent + i < total; ++i)
            datagrams << (replay.isEmpty() ? mutator.next() : replayed[int(sent) + i]);
        // Kept before they go: a crash leaves them for the next run to replay.
        save(pending, datagrams);
        for (const QByteArray &datagram : datagrams)
        {
            const std::uint64_t before = taken();
            senders[std::size_t(sent % qint64(senders.size()))]->send(datagram);
            ++sent;
            // The kernel drops what is over its own limit; the rest must be taken.
            if (datagram.size() <= 65507 && !engineTook(before + 1, 10000))
            {
                const QString kept = out + QStringLiteral("/wedge-%1-block-%2.bin").arg(seed).arg(blockNumber);
                QFile::remove(kept);
                QFile::rename(pending, kept);
                FAIL() << "the engine took no datagram for 10 s after datagram " << sent << "; kept in "
                       << kept.toStdString();
            }
        }
        const QByteArray id = "check" + QByteArray::number(blockNumber);
        ASSERT_EQ(senders.front()->options(id + "same", 10000), 200) << "after datagram " << sent;
        // Another sender: a new one for each of the first blocks, then the
        // same few again (the engine hears a bounded number of senders).
        auto &other = checkers[std::size_t(blockNumber) % checkers.size()];
        if (!other)
            other = std::make_unique<SipProbe>(port());
        ASSERT_EQ(other->options(id + "other", 10000), 200) << "after datagram " << sent;
        const long heap = heapInUseKiB();
        // The first block made the senders' channels and the engine's caches.
        if (blockNumber == 0)
            baselineKiB = heap;
        else
            peakGrowthKiB = std::max(peakGrowthKiB, heap - baselineKiB);
    }
    QFile::remove(pending);
    // What the datagrams started lives as long as their transactions (32 s
    // at most); then the heap is back where it was.
    QElapsedTimer settling;
    settling.start();
    long finalGrowthKiB = heapInUseKiB() - baselineKiB;
    while (finalGrowthKiB > 4 * 1024 && settling.elapsed() < 45000)
    {
        h.pump.tick();
        QThread::msleep(100);
        finalGrowthKiB = heapInUseKiB() - baselineKiB;
    }
    const auto counts = SipReceiveGuard::counts();
    std::printf("fuzz: seed %llu, %lld datagrams in %.1f s; passed to the parser %llu, turned away %llu; "
                "the heap grew at most %ld KiB after the first %d, and %ld KiB %.0f s later\n",
                static_cast<unsigned long long>(seed), static_cast<long long>(sent), double(clock.elapsed()) / 1000,
                static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(taken() - counts[0]),
                peakGrowthKiB, block, finalGrowthKiB, double(settling.elapsed()) / 1000);
    for (std::size_t kind = 1; kind < counts.size(); ++kind)
        std::printf("  %-50s %llu\n", SipDatagramGuard::describe(SipDatagramGuard::Verdict(kind)),
                    static_cast<unsigned long long>(counts[kind]));
    EXPECT_GE(sent, qMin<qint64>(total, 2 * block)) << "too few datagrams within the time";
    if (!addressSanitized())
    {
        EXPECT_LE(finalGrowthKiB, 4 * 1024);
    }
}
