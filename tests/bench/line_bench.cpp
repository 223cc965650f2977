// Prints, side by side, how soon the program and linphonec (the same engine,
// Debian's linphone-cli) are registered again after two faults, both facing
// the same faults at the same moment with the same sipp registrar:
//   - the registrar stopped for a while, then back on its port: from its
//     return to the REGISTER each one gets a 200 for;
//   - the way to the registrar starting from a new address: from the change
//     to the first REGISTER from that address.
//
//   line_bench [rounds]        (default 2; run by scripts/bench.sh line)
//
// It changes routes, so it runs in a network namespace of its own
// (tests/support/in_private_network.sh, which scripts/bench.sh uses).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

#include "core/engine/linphone_engine.h"
#include "support/sipp_peer.h"
#include "support/telephony_harness.h"

namespace
{
    // When the first message (sent or received) that starts with the prefix
    // and names the user came, from `since` on; -1 when none did.
    double firstAfter(const SippPeer &peer, bool received, const QString &prefix, const QString &user, double since)
    {
        const QStringList texts = received ? peer.received(prefix) : peer.sent(prefix);
        const QList<double> times = received ? peer.receivedTimes(prefix) : peer.sentTimes(prefix);
        for (qsizetype i = 0; i < texts.size() && i < times.size(); ++i)
        {
            if (times[i] >= since && texts[i].contains(QStringLiteral("sip:") + user + u'@'))
                return times[i] - since;
        }
        return -1;
    }

    QString figure(double ms)
    {
        return ms < 0 ? QStringLiteral("none") : QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
    }

    QString ratio(double ours, double theirs)
    {
        if (ours < 0 || theirs <= 0)
            return QStringLiteral("-");
        return QString::number(ours / theirs, 'f', 2);
    }

    bool ip(const QString &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments.split(u' '));
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2;
    const QString linphonec = QStandardPaths::findExecutable(QStringLiteral("linphonec"));
    if (linphonec.isEmpty())
    {
        std::fprintf(stderr, "linphonec not found (Debian package linphone-cli)\n");
        return 1;
    }
    if (qEnvironmentVariable("KALIMBARA_PRIVATE_NETWORK") != u"1")
    {
        std::fprintf(stderr, "run me in a network namespace of my own (scripts/bench.sh line)\n");
        return 1;
    }

    // One registrar for both: REGISTER to its own address is challenged
    // (password "secret"); one sent through it for another server is taken.
    SippPeer::Options options;
    options.scenario = QStringLiteral("registrar_by_uri.xml");
    options.keys = {{QStringLiteral("other_code"), QStringLiteral("200")}};
    auto registrar = std::make_unique<SippPeer>(options);
    QString error;
    if (!registrar->start(&error))
    {
        std::fprintf(stderr, "sipp did not start: %s\n", qPrintable(error));
        return 1;
    }
    options.localPort = registrar->port();

    // linphonec's own network monitor asks for its address towards a public
    // one (no datagram leaves): a default route gives it one here, and the
    // address change below moves it too, so that it has its chance.
    ip(QStringLiteral("route add default dev lo"));

    // The program's telephony part, as it runs after a login.
    QTemporaryDir dir;
    LinphoneEngine engine(dir.path() + QStringLiteral("/engine"), nullptr);
    TelephonyHarness h(engine);
    h.state.settings.ClientPort = TelephonyHarness::freeUdpPort();
    h.state.settings.RtpPortStart = TelephonyHarness::freeUdpPort(true);
    h.state.config.EncryptionServers = {registrar->address()};
    h.state.config.SipServers = {QStringLiteral("127.0.0.1:%1").arg(TelephonyHarness::freeUdpPort())};
    h.telephony.keeper.watchSystem();
    h.walk.beginLogin();
    if (!waitFor([&] { return h.telephony.keeper.state() == LineState::Registered; }, 20000))
    {
        std::fprintf(stderr, "the program did not register\n");
        return 1;
    }

    // linphonec with the same expiry, bound to no address in particular.
    const QString peerFolder = dir.path() + QStringLiteral("/linphonec");
    QDir().mkpath(peerFolder + QStringLiteral("/home/.local/share/linphone"));
    const QString config = peerFolder + QStringLiteral("/rc");
    QFile rc(config);
    rc.open(QIODevice::WriteOnly);
    rc.write(QStringLiteral("[sip]\nsip_port=%1\nsip_tcp_port=0\nsip_tls_port=0\ndefault_proxy=0\n"
                            "[storage]\nbackend=sqlite3\nuri=%2/linphone.db\n[rtp]\naudio_rtp_port=%3\n"
                            "[proxy_0]\nreg_proxy=sip:%4\nreg_identity=sip:2002@127.0.0.1\nreg_expires=300\n"
                            "reg_sendregister=1\npublish=0\n[auth_info_0]\nusername=2002\npasswd=secret\n")
                 .arg(TelephonyHarness::freeUdpPort())
                 .arg(peerFolder)
                 .arg(TelephonyHarness::freeUdpPort(true))
                 .arg(registrar->address())
                 .toUtf8());
    rc.close();
    QProcess peer;
    QProcessEnvironment peerEnvironment = QProcessEnvironment::systemEnvironment();
    peerEnvironment.insert(QStringLiteral("HOME"), peerFolder + QStringLiteral("/home"));
    peer.setProcessEnvironment(peerEnvironment);
    peer.setWorkingDirectory(peerFolder);
    peer.start(linphonec, {QStringLiteral("--pipe"), QStringLiteral("-c"), config});
    if (!waitFor(
            [&] { return firstAfter(*registrar, false, QStringLiteral("SIP/2.0 200"), QStringLiteral("2002"), 0) >= 0; },
            20000))
    {
        std::fprintf(stderr, "linphonec did not register\n");
        return 1;
    }
    waitFor([] { return false; }, 2000);

    std::printf("registered again after a fault (each round: both facing it at once)\n");
    std::printf("%-46s %12s %12s %7s\n", "", "program", "linphonec", "ratio");
    for (int round = 1; round <= rounds; ++round)
    {
        // The registrar goes for 15 s, then comes back on its port.
        registrar->stop();
        waitFor([] { return false; }, 15000);
        registrar = std::make_unique<SippPeer>(options);
        if (!registrar->start(&error))
        {
            std::fprintf(stderr, "sipp did not start again: %s\n", qPrintable(error));
            return 1;
        }
        const double back = QDateTime::currentMSecsSinceEpoch();
        waitFor(
            [&] {
                return firstAfter(*registrar, false, QStringLiteral("SIP/2.0 200"), QStringLiteral("1001"), back) >= 0
                       && firstAfter(*registrar, false, QStringLiteral("SIP/2.0 200"), QStringLiteral("2002"), back) >= 0;
            },
            60000);
        const double ours = firstAfter(*registrar, false, QStringLiteral("SIP/2.0 200"), QStringLiteral("1001"), back);
        const double theirs = firstAfter(*registrar, false, QStringLiteral("SIP/2.0 200"), QStringLiteral("2002"), back);
        std::printf("%-46s %12s %12s %7s\n",
                    qPrintable(QStringLiteral("round %1: registrar back -> REGISTER 200").arg(round)),
                    qPrintable(figure(ours)), qPrintable(figure(theirs)), qPrintable(ratio(ours, theirs)));

        // The way to the registrar now starts from another address.
        const QString address = QStringLiteral("10.20.0.%1").arg(round);
        if (!ip(QStringLiteral("addr add %1/24 dev lo").arg(address)))
        {
            std::fprintf(stderr, "ip could not add %s\n", qPrintable(address));
            return 1;
        }
        waitFor([] { return false; }, 2000);
        const double changed = QDateTime::currentMSecsSinceEpoch();
        ip(QStringLiteral("route replace local 127.0.0.1 dev lo table local proto kernel scope host src ") + address);
        ip(QStringLiteral("route replace default dev lo src ") + address);
        const auto fromNewAddress = [&](const QString &user) {
            const QStringList texts = registrar->received(QStringLiteral("REGISTER "));
            const QList<double> times = registrar->receivedTimes(QStringLiteral("REGISTER "));
            for (qsizetype i = 0; i < texts.size() && i < times.size(); ++i)
            {
                if (times[i] >= changed && texts[i].contains(QStringLiteral("sip:") + user + u'@')
                    && texts[i].contains(address))
                    return times[i] - changed;
            }
            return -1.0;
        };
        waitFor(
            [&] { return fromNewAddress(QStringLiteral("1001")) >= 0 && fromNewAddress(QStringLiteral("2002")) >= 0; },
            30000);
        const double oursMoved = fromNewAddress(QStringLiteral("1001"));
        const double theirsMoved = fromNewAddress(QStringLiteral("2002"));
        std::printf(
            "%-46s %12s %12s %7s\n", qPrintable(QStringLiteral("round %1: new address -> REGISTER from it").arg(round)),
            qPrintable(figure(oursMoved)), qPrintable(figure(theirsMoved)), qPrintable(ratio(oursMoved, theirsMoved)));
        std::fflush(stdout);
    }
    std::printf("(\"none\": not within 60 s after the registrar's return, 30 s after the change)\n");
    peer.terminate();
    if (!peer.waitForFinished(3000))
    {
        peer.kill();
        peer.waitForFinished(3000);
    }
    h.telephony.shutDown();
    return 0;
}
