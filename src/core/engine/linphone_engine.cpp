#include "core/engine/linphone_engine.h"

#include <QDir>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <belle-sip/belle-sip.h>
#include <bctoolbox/logging.h>
#include <cstdio>
#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/linphonecore.h>
#include <linphone/logging.h>

#include "core/engine/engine_causes.h"
#include "core/engine/engine_patches.h"
#include "core/engine/parser_token_factory.h"
#include "core/engine/library_internals.h"
#include "core/engine/library_routine.h"
#include "core/engine/sip_receive_guard.h"
#include "core/engine/sip_sender_channels.h"
#include "core/engine/sip_stream_guard.h"
#include "core/foundation/paths.h"

namespace
{
    using namespace std::chrono_literals;

    // Between passes: at most this long while idle (the core's housekeeping
    // runs once a second), this long while a call exists (its media events).
    constexpr int idleSleepMs = 1000;
    constexpr int callSleepMs = 20;

    LinphoneEngine *engineOf(LinphoneCore *core)
    {
        return static_cast<LinphoneEngine *>(linphone_core_cbs_get_user_data(linphone_core_get_current_callbacks(core)));
    }

    void callStateChanged(LinphoneCore *core, LinphoneCall *call, LinphoneCallState state, const char *)
    {
        if (LinphoneEngine *engine = engineOf(core))
            engine->onCallState(call, int(state));
    }

    void accountRegistrationChanged(LinphoneCore *core, LinphoneAccount *account, LinphoneRegistrationState state,
                                    const char *)
    {
        if (LinphoneEngine *engine = engineOf(core))
            engine->onRegistrationState(account, int(state));
    }

    LinphoneAddress *addressOf(const QString &text)
    {
        return linphone_factory_create_address(linphone_factory_get(), text.toUtf8().constData());
    }

    // The codec names the program uses, as the engine spells them.
    QString mimeName(const QString &codecName)
    {
        QString name = codecName.trimmed().toLower();
        name.remove(QStringLiteral("audio/"));
        return name;
    }

    char dtmfCharacter(int tone)
    {
        if (tone >= 0 && tone <= 9)
            return char('0' + tone);
        if (tone == 10)
            return '*';
        if (tone == 11)
            return '#';
        return 0;
    }

    // The host of "host:port" or "[v6]:port" when it is a numeric address;
    // empty otherwise (the engine resolves names itself).
    QString hostOf(const QString &entry)
    {
        QString host = entry.section(u';', 0, 0);
        if (host.startsWith(u'['))
            host = host.mid(1, host.indexOf(u']') - 1);
        else if (host.count(u':') == 1)
            host = host.section(u':', 0, 0);
        const QByteArray text = host.toLatin1();
        unsigned char address[sizeof(in6_addr)];
        const bool numeric = inet_pton(AF_INET, text.constData(), address) == 1 || inet_pton(AF_INET6, text.constData(), address) == 1;
        return numeric ? host : QString();
    }

    void quitLoop(void *loop)
    {
        belle_sip_main_loop_quit(static_cast<belle_sip_main_loop_t *>(loop));
    }

    belle_sip_stack_t *stackOf(LinphoneCore *core)
    {
        void *sal = linphone_core_get_sal(core);
        return sal ? static_cast<belle_sip_stack_t *>(sal_get_stack_impl(sal)) : nullptr;
    }
}

LinphoneEngine::LinphoneEngine(QString folder, LogWriter log)
    : m_folder(std::move(folder))
    , m_log(std::move(log))
{
    // The engine says nothing until the debug switch asks it to write sip.log.
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelFatal);
}

LinphoneEngine::~LinphoneEngine()
{
    m_thread.run([this] {
        uninitialize();
        if (m_sipLog)
        {
            linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelFatal);
            bctbx_set_log_file(nullptr);
            std::fclose(m_sipLog);
            m_sipLog = nullptr;
        }
    });
    writePendingLog();
}

void LinphoneEngine::queue(int code, int cause, Handle call, QByteArray callerText)
{
    if (!onEngineThread("LinphoneEngine::queue") || m_stopping)
        return;
    std::lock_guard lock(m_queueMutex);
    m_events.push_back(Event{code, cause, call, std::move(callerText)});
    // Under the lock: a notifier taken away is never called afterwards.
    if (m_notify)
        m_notify();
}

void LinphoneEngine::say(const QString &line)
{
    if (!onEngineThread("LinphoneEngine::say"))
        return;
    std::lock_guard lock(m_queueMutex);
    m_pendingLog << line;
    if (m_notify)
        m_notify();
}

void LinphoneEngine::writePendingLog()
{
    // The diagnostic log is written from the caller's thread alone.
    if (!onCallerThread("LinphoneEngine::writePendingLog"))
        return;
    QStringList lines;
    {
        std::lock_guard lock(m_queueMutex);
        lines.swap(m_pendingLog);
    }
    if (m_log)
    {
        for (const QString &line : lines)
            m_log(line);
    }
}

void LinphoneEngine::setEventNotifier(std::function<void()> notify)
{
    std::lock_guard lock(m_queueMutex);
    m_notify = std::move(notify);
}

VoiceEngine::Handle LinphoneEngine::handleOf(LinphoneCall *call) const
{
    if (!onEngineThread("LinphoneEngine::handleOf"))
        return 0;
    for (const auto &[handle, entry] : m_calls)
    {
        if (entry.call == call)
            return handle;
    }
    return 0;
}

LinphoneEngine::Call *LinphoneEngine::find(Handle handle)
{
    if (!onEngineThread("LinphoneEngine::find"))
        return nullptr;
    const auto it = m_calls.find(handle);
    return it == m_calls.end() ? nullptr : &it->second;
}

void LinphoneEngine::pass()
{
    if (!onEngineThread("LinphoneEngine::pass") || !m_core)
        return;
    linphone_core_iterate(m_core);
    sendDueDtmf();
    reportGuard();
    if (m_thread.takeWakeRequest())
        return;
    int sleepMs = m_calls.empty() ? idleSleepMs : callSleepMs;
    if (!m_dtmf.empty())
    {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_dtmfFree - std::chrono::steady_clock::now());
        sleepMs = std::clamp(int(wait.count()) + 1, 1, sleepMs);
    }
    // Wakes for the sockets and timers of the stack inside, and runs them.
    belle_sip_main_loop_sleep(m_mainLoop, sleepMs);
}

void LinphoneEngine::reportGuard()
{
    if (!onEngineThread("LinphoneEngine::reportGuard"))
        return;
    // A replaced routine whose library has none of that name: the library's
    // own goes on unreplaced.
    for (const std::string &name : LibraryRoutines::takeMissing())
        say(QStringLiteral("SIP engine: the library has no routine %1; it is not replaced")
                .arg(QString::fromStdString(name)));
    if (!m_guardReport)
        return;
    for (const std::string &line : m_guardReport->lines(SipReceiveGuard::counts(), std::chrono::steady_clock::now()))
        say(QString::fromStdString(line));
}

void LinphoneEngine::sipxInitialize(Handle &hInst, int udpPort, int tcpPort, int, int rtpPortStart, int,
                                    const QString &, const QString &, bool, const QString &, const QString &,
                                    const QString &)
{
    m_thread.run([&] { initialize(hInst, udpPort, tcpPort, rtpPortStart); });
    writePendingLog();
}

void LinphoneEngine::initialize(Handle &hInst, int udpPort, int tcpPort, int rtpPortStart)
{
    hInst = 0;
    if (!onEngineThread("LinphoneEngine::initialize"))
        return;
    if (m_core)
        uninitialize();

    LinphoneFactory *factory = linphone_factory_get();
    const QString engineFolder = m_folder + QStringLiteral("/engine");
    Paths::makePrivateFolder(engineFolder);
    // The engine puts its file names right after these, without a separator.
    linphone_factory_set_data_dir(factory, (engineFolder + u'/').toUtf8().constData());
    linphone_factory_set_config_dir(factory, (engineFolder + u'/').toUtf8().constData());
    // Audio only: the system's media plugins are all video (one of them
    // brings a second Qt into the process); an empty folder loads none.
    const QString pluginFolder = engineFolder + QStringLiteral("/plugins");
    QDir().mkpath(pluginFolder);
    linphone_factory_set_msplugins_dir(factory, pluginFolder.toUtf8().constData());

    LinphoneConfig *config = linphone_factory_create_config_from_string(factory, "");
    // Nothing of the engine's own is kept between starts.
    linphone_config_set_string(config, "storage", "uri", (engineFolder + QStringLiteral("/engine.db")).toUtf8().constData());
    // No call history of the engine's (the operator's is the one shown) and
    // no store of ZRTP secrets (a peer that starts ZRTP gets it without
    // remembered secrets): otherwise each call ends with a database insert
    // and its syncs, and each call's stream opens the secrets' tables first.
    linphone_config_set_string(config, "storage", "call_logs_db_uri", "null");
    linphone_config_set_int(config, "misc", "history_max_size", 0);
    linphone_config_set_string(config, "storage", "zrtp_secrets_db_uri", "null");
    linphone_config_set_int(config, "sip", "register_only_when_network_is_up", 0);
    linphone_config_set_int(config, "video", "capture", 0);
    linphone_config_set_int(config, "video", "display", 0);
    // No watch on the network towards a public address every 5 s; the
    // program says the network is there (below). IPv6 stays off from the
    // start, so that turning it off makes no lookup either.
    linphone_config_set_int(config, "sip", "auto_net_state_mon", 0);
    linphone_config_set_int(config, "sip", "ipv6_migration_done", 1);
    linphone_config_set_int(config, "sip", "use_ipv6", 0);

    LinphoneCoreCbs *callbacks = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_call_state_changed(callbacks, callStateChanged);
    linphone_core_cbs_set_account_registration_state_changed(callbacks, accountRegistrationChanged);
    linphone_core_cbs_set_user_data(callbacks, this);

    m_core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!m_core)
    {
        linphone_core_cbs_unref(callbacks);
        return;
    }
    linphone_core_add_callbacks(m_core, callbacks);
    linphone_core_cbs_unref(callbacks);

    LinphoneTransports *transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, udpPort);
    linphone_transports_set_tcp_port(transports, tcpPort);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(m_core, transports);
    linphone_transports_unref(transports);

    linphone_core_set_audio_port(m_core, rtpPortStart);
    linphone_core_enable_ipv6(m_core, FALSE);
    linphone_core_enable_video_capture(m_core, FALSE);
    linphone_core_enable_video_display(m_core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(m_core, TRUE);
    linphone_core_set_use_info_for_dtmf(m_core, FALSE);
    linphone_core_enable_echo_cancellation(m_core, FALSE);
    // The program plays its own ring and hang-up cues.
    linphone_core_set_ring(m_core, nullptr);
    linphone_core_set_ringback(m_core, nullptr);
    applyAudioDevices();

    if (linphone_core_start(m_core) != 0)
    {
        uninitialize();
        return;
    }
    linphone_core_set_network_reachable(m_core, TRUE);
    // Calls only: a message from anyone is refused before the engine keeps it.
    linphone_core_disable_chat(m_core, LinphoneReasonNotAcceptable);
    if (!EnginePatches::longAddressesKept())
        say(QStringLiteral("SIP engine: long caller addresses are cut by the engine"));
    if (!ParserTokenFactory::inUse())
        say(QStringLiteral("SIP engine: its parsers clear a large token pool for every header"));
    // A port another program holds leaves the engine deaf: that is no start.
    LinphoneTransports *used = linphone_core_get_transports_used(m_core);
    const int boundPort = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    belle_sip_stack_t *stack = stackOf(m_core);
    m_mainLoop = stack ? belle_sip_stack_get_main_loop(stack) : nullptr;
    if (boundPort <= 0 || !m_mainLoop)
    {
        say(QStringLiteral("SIP engine could not use port %1").arg(udpPort));
        uninitialize();
        return;
    }
    if (m_timings.retransmitMs != Timings{}.retransmitMs)
    {
        belle_sip_timer_config_t timers = *belle_sip_stack_get_timer_config(stack);
        timers.T1 = m_timings.retransmitMs;
        belle_sip_stack_set_timer_config(stack, &timers);
    }
    linphone_core_set_nortp_timeout(m_core, m_timings.silentMediaSeconds);
    // Every datagram on the SIP port is inspected before the parser sees it.
    m_guardedPort = boundPort;
    SipReceiveGuard::guardPort(boundPort);
    m_guardReport.emplace(SipReceiveGuard::counts());
    if (!SipReceiveGuard::engaged())
        say(QStringLiteral("SIP engine: received datagrams reach the parser unguarded"));
    if (!SipSenderChannels::engaged())
        say(QStringLiteral("SIP engine: any number of senders may each take a channel"));
    if (!SipStreamGuard::engaged())
        say(QStringLiteral("SIP engine: messages over TCP reach the parser unguarded"));
    belle_sip_main_loop_t *loop = m_mainLoop;
    m_thread.setLoop({[this] { pass(); }, [loop] { belle_sip_main_loop_do_later(loop, quitLoop, loop); }});
    m_instance = ++m_nextHandle;
    hInst = m_instance;
}

void LinphoneEngine::sipxInitializeEncryption(const QString &, int)
{
    // The operator's encryption servers speak standard SIP to this engine; the
    // key and the initialisation value have nothing to act on here.
}

void LinphoneEngine::sipxSetDebugOn(int on)
{
    if (!on)
        return;
    m_thread.run([this] {
        if (m_sipLog)
            return;
        // The engine's own lines go to sip.log only (readable by the user
        // alone), never to the terminal: the default handler, which prints
        // them, is silenced.
        Paths::makePrivateFolder(m_folder);
        const int fd = ::open((m_folder + QStringLiteral("/sip.log")).toLocal8Bit().constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        m_sipLog = ::fdopen(fd, "a");
        if (!m_sipLog)
        {
            ::close(fd);
            return;
        }
        bctbx_set_log_handler([](const char *, BctbxLogLevel, const char *, va_list) {});
        bctbx_set_log_file(m_sipLog);
        linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelMessage);
    });
}

void LinphoneEngine::sipxConfigSetUserAgentName(Handle, const QString &userAgent, bool)
{
    m_thread.run([&] {
        if (!m_core)
            return;
        const QString name = userAgent.section(u'/', 0, 0);
        const QString version = userAgent.section(u'/', 1);
        linphone_core_set_user_agent(m_core, name.toUtf8().constData(), version.toUtf8().constData());
    });
}

void LinphoneEngine::sipxConfigSetAudioCodecByName(Handle, const QString &codecs)
{
    m_thread.run([&] { setCodecs(codecs); });
    writePendingLog();
}

void LinphoneEngine::setCodecs(const QString &codecs)
{
    if (!onEngineThread("LinphoneEngine::setCodecs") || !m_core)
        return;
    // Every dial hands the list over again; setting a payload type rewrites
    // the core's whole codec configuration, which the INVITE would wait for.
    if (codecs == m_appliedCodecs)
        return;
    QStringList wanted;
    for (const QString &name : codecs.split(u' ', Qt::SkipEmptyParts))
    {
        // DTMF events are sent as RFC 4733 whatever the list says.
        if (mimeName(name) != u"telephone-event")
            wanted << mimeName(name);
    }
    bctbx_list_t *types = linphone_core_get_audio_payload_types(m_core);
    bool anyKnown = false;
    for (bctbx_list_t *it = types; it; it = bctbx_list_next(it))
    {
        auto *type = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
        if (wanted.contains(QString::fromUtf8(linphone_payload_type_get_mime_type(type)).toLower()))
            anyKnown = true;
    }
    if (anyKnown)
    {
        for (bctbx_list_t *it = types; it; it = bctbx_list_next(it))
        {
            auto *type = static_cast<LinphonePayloadType *>(bctbx_list_get_data(it));
            const QString mime = QString::fromUtf8(linphone_payload_type_get_mime_type(type)).toLower();
            linphone_payload_type_enable(type, wanted.contains(mime));
        }
        m_appliedCodecs = codecs;
    }
    else
    {
        say(QStringLiteral("SIP engine has none of the codecs \"%1\"; it keeps its own").arg(codecs));
    }
    bctbx_list_free_with_data(types, reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
}

void LinphoneEngine::sipxConfigDisableIce(Handle)
{
    m_thread.run([this] {
        if (!m_core)
            return;
        LinphoneNatPolicy *policy = linphone_core_create_nat_policy(m_core);
        linphone_nat_policy_enable_ice(policy, FALSE);
        linphone_nat_policy_enable_stun(policy, FALSE);
        linphone_core_set_nat_policy(m_core, policy);
        linphone_nat_policy_unref(policy);
    });
}

void LinphoneEngine::sipxConfigSetOutboundProxy(Handle, const QString &proxy)
{
    m_thread.run([&] { m_proxy = proxy; });
}

void LinphoneEngine::sipxConfigSetRegisterExpiration(Handle, int seconds)
{
    m_thread.run([&] { m_expires = seconds; });
}

void LinphoneEngine::sipxLineAdd(Handle, const QString &lineUrl, Handle &hLine, int)
{
    m_thread.run([&] { addLine(lineUrl, hLine); });
}

void LinphoneEngine::addLine(const QString &lineUrl, Handle &hLine)
{
    hLine = 0;
    if (!onEngineThread("LinphoneEngine::addLine") || !m_core)
        return;
    // One line at a time: a new one replaces the old.
    if (m_account)
    {
        linphone_core_remove_account(m_core, m_account);
        linphone_account_unref(m_account);
        m_account = nullptr;
    }
    m_lineUnreachable = false;
    LinphoneAccountParams *params = linphone_core_create_account_params(m_core);
    const QString server = lineUrl.section(u'@', 1);
    LinphoneAddress *identity = addressOf(QStringLiteral("sip:") + lineUrl);
    if (identity)
    {
        linphone_account_params_set_identity_address(params, identity);
        linphone_address_unref(identity);
    }
    // The SIP server is reached through the outbound proxy: the proxy is the
    // account's server and its only route.
    const QString destination = m_proxy.isEmpty() ? server : m_proxy;
    EnginePatches::setLocalAddressTarget(hostOf(destination).toStdString());
    // An address the engine cannot use (a host that did not resolve) is
    // answered when the line registers: the server cannot be reached.
    const bool serverUsable =
        linphone_account_params_set_server_addr(params, ("sip:" + destination).toUtf8().constData()) == 0;
    m_lineUnreachable = !identity || !serverUsable;
    if (destination != server)
        linphone_account_params_set_outbound_proxy_enabled(params, TRUE);
    linphone_account_params_set_register_enabled(params, FALSE);
    m_account = linphone_core_create_account(m_core, params);
    linphone_account_params_unref(params);
    if (!m_account)
        return;
    // The core takes a reference of its own; ours goes with the line.
    linphone_core_add_account(m_core, m_account);
    linphone_core_set_default_account(m_core, m_account);
    m_line = ++m_nextHandle;
    hLine = m_line;
}

void LinphoneEngine::sipxLineAddCredential(Handle, const QString &user, const QString &password, const QString &realm)
{
    m_thread.run([&] {
        if (!m_core)
            return;
        // The credential for the realm as given ("host:port", the server's
        // entry), and the same one for any realm the server's own host names,
        // as a standard registrar does ("host" alone).
        const QString host = realm.startsWith(u'[') ? realm.section(u']', 0, 0).mid(1)
                             : realm.count(u':') == 1 ? realm.section(u':', 0, 0)
                                                      : realm;
        LinphoneAuthInfo *info = linphone_factory_create_auth_info(linphone_factory_get(), user.toUtf8().constData(),
                                                                   nullptr, password.toUtf8().constData(), nullptr,
                                                                   realm.toUtf8().constData(), nullptr);
        linphone_core_add_auth_info(m_core, info);
        linphone_auth_info_unref(info);
        LinphoneAuthInfo *anyRealm = linphone_factory_create_auth_info(
            linphone_factory_get(), user.toUtf8().constData(), nullptr, password.toUtf8().constData(), nullptr, nullptr,
            host.toUtf8().constData());
        linphone_core_add_auth_info(m_core, anyRealm);
        linphone_auth_info_unref(anyRealm);
    });
}

void LinphoneEngine::sipxLineRegister(Handle hLine, bool registerLine)
{
    m_thread.run([&] {
        if (m_core && m_account && hLine == m_line)
            this->registerLine(registerLine);
    });
}

void LinphoneEngine::registerLine(bool registerLine)
{
    if (!onEngineThread("LinphoneEngine::registerLine"))
        return;
    if (registerLine && m_lineUnreachable)
    {
        queue(EngineEvent::registrationFailed, 24001);
        return;
    }
    LinphoneAccountParams *params = linphone_account_params_clone(linphone_account_get_params(m_account));
    linphone_account_params_set_expires(params, m_expires);
    linphone_account_params_set_register_enabled(params, registerLine);
    linphone_account_set_params(m_account, params);
    linphone_account_params_unref(params);
}

void LinphoneEngine::sipxLineRemove(Handle hLine)
{
    m_thread.run([&] {
        if (!m_core || !m_account || hLine != m_line)
            return;
        linphone_core_remove_account(m_core, m_account);
        linphone_account_unref(m_account);
        m_account = nullptr;
        m_line = 0;
    });
}

void LinphoneEngine::refreshRegistration(Handle hLine)
{
    m_thread.run([&] {
        if (!m_core || !m_account || hLine != m_line)
            return;
        if (m_lineUnreachable)
        {
            queue(EngineEvent::registrationFailed, LineCause::couldNotConnect);
            return;
        }
        if (linphone_account_get_state(m_account) == LinphoneRegistrationOk)
        {
            linphone_account_refresh_register(m_account);
            return;
        }
        // A failed or never-answered registration has no transaction left to
        // refresh: switching it off and on makes a new one at the next pass.
        registerLine(false);
        registerLine(true);
    });
}

void LinphoneEngine::followNetworkChange(Handle)
{
    m_thread.run([this] {
        if (!m_core)
            return;
        // What the engine's own network monitor does on a change: the
        // channels bound to the old addresses go, the line registers again and
        // a call in progress is repaired by a re-INVITE.
        linphone_core_set_network_reachable(m_core, FALSE);
        linphone_core_set_network_reachable(m_core, TRUE);
    });
}

void LinphoneEngine::releaseCalls()
{
    if (!onEngineThread("LinphoneEngine::releaseCalls"))
        return;
    for (auto &[handle, entry] : m_calls)
    {
        if (entry.call)
        {
            if (!entry.ended)
                linphone_call_terminate(entry.call);
            linphone_call_unref(entry.call);
        }
    }
    m_calls.clear();
    m_dtmf.clear();
}

void LinphoneEngine::sipxUnInitialize(Handle, bool)
{
    m_thread.run([this] { uninitialize(); });
    writePendingLog();
}

void LinphoneEngine::uninitialize()
{
    if (!onEngineThread("LinphoneEngine::uninitialize") || !m_core)
        return;
    // What the engine says while it stops belongs to no one any more.
    m_stopping = true;
    m_thread.setLoop({});
    m_mainLoop = nullptr;
    releaseCalls();
    if (m_account)
    {
        linphone_core_remove_account(m_core, m_account);
        linphone_account_unref(m_account);
        m_account = nullptr;
    }
    linphone_core_stop(m_core);
    linphone_core_unref(m_core);
    m_core = nullptr;
    m_appliedCodecs.reset();
    if (m_guardedPort)
        SipReceiveGuard::releasePort(m_guardedPort);
    m_guardedPort = 0;
    m_guardReport.reset();
    m_line = 0;
    m_instance = 0;
    m_stopping = false;
    std::lock_guard lock(m_queueMutex);
    m_events.clear();
}

void LinphoneEngine::setTimings(const Timings &timings)
{
    m_thread.run([&] { m_timings = timings; });
}

void LinphoneEngine::sipxCallCreate(Handle, Handle, Handle &hCall)
{
    m_thread.run([&] { hCall = createCall(); });
}

LinphoneEngine::Handle LinphoneEngine::createCall()
{
    if (!onEngineThread("LinphoneEngine::createCall") || !m_core)
        return 0;
    const Handle hCall = ++m_nextHandle;
    m_calls[hCall] = Call{};
    return hCall;
}

void LinphoneEngine::placeCall(Handle, Handle, const QString &codecs, const QString &address, Handle &hCall)
{
    // One crossing: the INVITE leaves without three more waits on the engine's turn.
    m_thread.run([&] {
        setCodecs(codecs);
        hCall = createCall();
        if (hCall)
            connectCall(hCall, address);
    });
    writePendingLog();
}

void LinphoneEngine::sipxCallConnect(Handle hCall, const QString &address)
{
    m_thread.run([&] { connectCall(hCall, address); });
}

void LinphoneEngine::connectCall(Handle hCall, const QString &address)
{
    if (!onEngineThread("LinphoneEngine::connectCall"))
        return;
    Call *entry = find(hCall);
    if (!m_core || !entry || entry->call)
        return;
    LinphoneAddress *to = addressOf(QStringLiteral("sip:") + address);
    LinphoneCall *call = nullptr;
    if (to)
    {
        LinphoneCallParams *params = linphone_core_create_call_params(m_core, nullptr);
        linphone_call_params_enable_video(params, FALSE);
        // The first state changes arrive inside the invite: the call must be known by then.
        m_connecting = hCall;
        call = linphone_core_invite_address_with_params(m_core, to, params);
        m_connecting = 0;
        linphone_call_params_unref(params);
        linphone_address_unref(to);
    }
    // The callbacks inside the invite may have ended it already.
    entry = find(hCall);
    if (!entry)
        return;
    if (!call)
    {
        // An address the engine cannot even try is answered like a failed call.
        entry->ended = true;
        queue(EngineEvent::disconnected, 7, hCall);
        return;
    }
    if (!entry->call)
        entry->call = linphone_call_ref(call);
}

void LinphoneEngine::sipxCallAnswer(Handle hCall)
{
    m_thread.run([&] {
        Call *entry = find(hCall);
        if (!m_core || !entry || !entry->call || entry->ended)
            return;
        LinphoneCallParams *params = linphone_core_create_call_params(m_core, entry->call);
        linphone_call_params_enable_video(params, FALSE);
        linphone_call_accept_with_params(entry->call, params);
        linphone_call_params_unref(params);
    });
}

void LinphoneEngine::sipxCallReject(Handle hCall, int sipCode, const QString &reason)
{
    m_thread.run([&] { rejectCall(hCall, sipCode, reason); });
}

void LinphoneEngine::rejectCall(Handle hCall, int sipCode, const QString &reason)
{
    if (!onEngineThread("LinphoneEngine::rejectCall"))
        return;
    Call *entry = find(hCall);
    if (!m_core || !entry || !entry->call || entry->ended || !entry->incoming || entry->connected)
        return;
    LinphoneErrorInfo *info = linphone_factory_create_error_info(linphone_factory_get());
    const QByteArray phrase = reason.isEmpty() ? QByteArrayLiteral("Forbidden") : reason.toUtf8();
    linphone_error_info_set(info, "SIP", LinphoneReasonForbidden, sipCode, phrase.constData(), nullptr);
    entry->endedHere = true;
    linphone_call_decline_with_error_info(entry->call, info);
    linphone_error_info_unref(info);
}

void LinphoneEngine::sipxCallDestroy(Handle &hCall)
{
    m_thread.run([&] { destroyCall(hCall); });
}

void LinphoneEngine::destroyCall(Handle &hCall)
{
    if (!onEngineThread("LinphoneEngine::destroyCall"))
        return;
    if (Call *entry = find(hCall))
    {
        // A call that rings here and is destroyed unanswered was refused by the
        // program on its own: nothing more is reported for it, not even an
        // end that the engine reached before this and that waits in the queue.
        if (entry->incoming && !entry->connected)
        {
            entry->silenced = true;
            std::lock_guard lock(m_queueMutex);
            std::erase_if(m_events, [&](const Event &event) { return event.call == hCall; });
        }
        // A call already declined here ends with that answer; terminating it
        // as well would send another.
        const bool declined = entry->incoming && !entry->connected && entry->endedHere;
        if (entry->call && !entry->ended && !declined)
        {
            entry->endedHere = true;
            linphone_call_terminate(entry->call);
        }
        // Terminating may have reported the end, and changed the map.
        if (Call *still = find(hCall); still && still->call)
            linphone_call_unref(still->call);
        m_calls.erase(hCall);
    }
    hCall = 0;
}

void LinphoneEngine::sipxSendDTMF(int first, int tone)
{
    m_thread.run([&] { queueDtmf(first, tone); });
    writePendingLog();
}

void LinphoneEngine::queueDtmf(int, int tone)
{
    if (!onEngineThread("LinphoneEngine::queueDtmf"))
        return;
    const char character = dtmfCharacter(tone);
    if (!m_core || !character)
        return;
    // One event at a time leaves the sender: the digits wait their turn, in order.
    m_dtmf.push_back(character);
    sendDueDtmf();
}

void LinphoneEngine::sendDueDtmf()
{
    if (!onEngineThread("LinphoneEngine::sendDueDtmf") || m_dtmf.empty())
        return;
    // The digits go to the call in progress (the program has always passed
    // the tone code where a call handle might be).
    Call *target = nullptr;
    for (auto &[handle, entry] : m_calls)
    {
        if (entry.connected && !entry.ended && entry.call)
            target = &entry;
    }
    if (!target)
    {
        m_dtmf.clear();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < m_dtmfFree)
        return;
    const char character = m_dtmf.front();
    m_dtmf.pop_front();
    linphone_call_send_dtmf(target->call, character);
    m_dtmfFree = now + dtmfSpacing;
}

bool LinphoneEngine::GetLastEvent(int &code, int &cause)
{
    if (!onCallerThread("LinphoneEngine::GetLastEvent"))
        return false;
    writePendingLog();
    Event event;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_events.empty())
            return false;
        event = std::move(m_events.front());
        m_events.pop_front();
    }
    code = event.code;
    cause = event.cause;
    if (code == EngineEvent::incoming)
    {
        m_offered = event.call;
        m_offeredCaller = std::move(event.callerText);
    }
    return true;
}

void LinphoneEngine::SetResponse(int, Handle &hCall)
{
    if (!onCallerThread("LinphoneEngine::SetResponse"))
    {
        hCall = 0;
        return;
    }
    hCall = m_offered;
}

char LinphoneEngine::GetCallerid(int index)
{
    if (!onCallerThread("LinphoneEngine::GetCallerid"))
        return '*';
    if (index < 0 || index >= m_offeredCaller.size())
        return '*';
    return m_offeredCaller[index];
}

void LinphoneEngine::setAudioDevices(const QString &playback, const QString &capture)
{
    m_thread.run([&] {
        m_playbackDevice = playback;
        m_captureDevice = capture;
        applyAudioDevices();
    });
}

namespace
{
    // The engine names its cards "<backend>: <device>"; the program knows a
    // device by the sound server's description. The first card that ends
    // with it is the one; none: the engine keeps its default.
    QByteArray cardFor(LinphoneCore *core, const QString &description)
    {
        QByteArray found;
        bctbx_list_t *cards = linphone_core_get_sound_devices_list(core);
        for (bctbx_list_t *it = cards; it && found.isEmpty(); it = bctbx_list_next(it))
        {
            const QString card = QString::fromUtf8(static_cast<const char *>(bctbx_list_get_data(it)));
            if (card == description || card.endsWith(QStringLiteral(": ") + description))
                found = card.toUtf8();
        }
        bctbx_list_free(cards);
        return found;
    }
}

void LinphoneEngine::applyAudioDevices()
{
    if (!onEngineThread("LinphoneEngine::applyAudioDevices") || !m_core)
        return;
    if (!m_playbackDevice.isEmpty())
    {
        const QByteArray card = cardFor(m_core, m_playbackDevice);
        if (!card.isEmpty())
        {
            linphone_core_set_playback_device(m_core, card.constData());
            linphone_core_set_ringer_device(m_core, card.constData());
        }
    }
    if (!m_captureDevice.isEmpty())
    {
        const QByteArray card = cardFor(m_core, m_captureDevice);
        if (!card.isEmpty())
            linphone_core_set_capture_device(m_core, card.constData());
    }
}

QString LinphoneEngine::playbackDevice()
{
    QString device;
    m_thread.run([&] { device = m_core ? QString::fromUtf8(linphone_core_get_playback_device(m_core)) : QString(); });
    return device;
}

QString LinphoneEngine::captureDevice()
{
    QString device;
    m_thread.run([&] { device = m_core ? QString::fromUtf8(linphone_core_get_capture_device(m_core)) : QString(); });
    return device;
}

quint64 LinphoneEngine::receivedAudioPackets()
{
    quint64 packets = 0;
    m_thread.run([&] {
        for (const auto &[handle, entry] : m_calls)
        {
            if (!entry.connected || entry.ended || !entry.call)
                continue;
            if (LinphoneCallStats *stats = linphone_call_get_audio_stats(entry.call))
            {
                if (const rtp_stats_t *rtp = linphone_call_stats_get_rtp_stats(stats))
                    packets = rtp->packet_recv;
                linphone_call_stats_unref(stats);
            }
        }
    });
    return packets;
}

void LinphoneEngine::onRegistrationState(LinphoneAccount *account, int state)
{
    if (!onEngineThread("LinphoneEngine::onRegistrationState") || account != m_account)
        return;
    switch (LinphoneRegistrationState(state))
    {
    case LinphoneRegistrationProgress:
        if (linphone_account_params_get_register_enabled(linphone_account_get_params(account)))
            queue(EngineEvent::registering, 0);
        break;
    case LinphoneRegistrationOk:
        queue(EngineEvent::registered, 0);
        break;
    case LinphoneRegistrationFailed:
    {
        const LinphoneErrorInfo *info = linphone_account_get_error_info(account);
        const int code = info ? linphone_error_info_get_protocol_code(info) : 0;
        const int reason = info ? int(linphone_error_info_get_reason(info)) : 0;
        say(QStringLiteral("SIP engine: registration failed, SIP %1, reason %2").arg(code).arg(reason));
        queue(EngineEvent::registrationFailed, lineCauseFor(code, reason));
        break;
    }
    default:
        break;
    }
}

void LinphoneEngine::onCallState(LinphoneCall *call, int state)
{
    if (!onEngineThread("LinphoneEngine::onCallState"))
        return;
    Handle handle = handleOf(call);
    if (!handle && m_connecting)
    {
        handle = m_connecting;
        if (Call *entry = find(handle); entry && !entry->call)
            entry->call = linphone_call_ref(call);
    }
    if (LinphoneCallState(state) == LinphoneCallStateIncomingReceived)
    {
        handle = ++m_nextHandle;
        Call entry;
        entry.call = linphone_call_ref(call);
        entry.incoming = true;
        m_calls[handle] = entry;
        QByteArray callerText;
        if (const LinphoneAddress *remote = linphone_call_get_remote_address(call))
        {
            char *text = linphone_address_as_string(remote);
            callerText = QByteArray(text ? text : "").left(callerTextLimit);
            bctbx_free(text);
        }
        queue(EngineEvent::offered, 0, handle);
        queue(EngineEvent::incoming, 0, handle, std::move(callerText));
        return;
    }

    Call *entry = find(handle);
    if (!entry)
        return;
    switch (LinphoneCallState(state))
    {
    case LinphoneCallStateOutgoingProgress:
        queue(EngineEvent::trying, 0, handle);
        break;
    case LinphoneCallStateOutgoingRinging:
    case LinphoneCallStateOutgoingEarlyMedia:
        queue(EngineEvent::ringing, 0, handle);
        break;
    case LinphoneCallStateConnected:
        entry->connected = true;
        queue(EngineEvent::connected, 0, handle);
        break;
    case LinphoneCallStateEnd:
    case LinphoneCallStateError:
    {
        if (entry->ended)
            break;
        entry->ended = true;
        if (entry->silenced)
            break;
        const LinphoneErrorInfo *info = linphone_call_get_error_info(call);
        CallEnd end;
        end.failed = LinphoneCallState(state) == LinphoneCallStateError;
        end.sipCode = info ? linphone_error_info_get_protocol_code(info) : 0;
        end.reason = info ? int(linphone_error_info_get_reason(info)) : 0;
        end.incoming = entry->incoming;
        end.wasConnected = entry->connected;
        end.endedHere = entry->endedHere;
        say(QStringLiteral("SIP engine: call ended, SIP %1, reason %2").arg(end.sipCode).arg(end.reason));
        queue(EngineEvent::disconnected, callCauseFor(end), handle);
        break;
    }
    default:
        break;
    }
}
