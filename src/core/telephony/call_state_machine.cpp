#include "core/telephony/call_state_machine.h"

#include "core/account/last_call_detail.h"
#include "core/state/program_state.h"
#include "core/telephony/cause_text.h"
#include "core/telephony/line_keeper.h"
#include "core/telephony/login_walk.h"
#include "core/telephony/telephony_views.h"
#include "core/engine/voice_engine.h"

CallStateMachine::CallStateMachine(ProgramState &state, VoiceEngine &engine, CallView &view, LoginWalk &walk)
    : m_state(state)
    , m_engine(engine)
    , m_view(view)
    , m_walk(walk)
    , m_clock(state.call, view)
    , m_incoming(state, engine, view)
{
    m_lastCallTimer.setSingleShot(true);
    // The detail's request waits for its answer: it runs after the timer's
    // slot has returned, never inside it.
    QObject::connect(&m_lastCallTimer, &QTimer::timeout, [this] {
        QMetaObject::invokeMethod(&m_lastCallTimer, [this] { showLastCall(); }, Qt::QueuedConnection);
    });
}

void CallStateMachine::ResponseDesc(int intCode, int intCause)
{
    m_state.log.WriteLog(QStringLiteral("ResponseDesc, intCode = %1, intCause = %2").arg(intCode).arg(intCause));
    CallState &call = m_state.call;
    switch (intCode)
    {
    case EngineEvent::trying:
        m_view.setStatus(QStringLiteral("Trying"));
        break;
    case EngineEvent::ringing:
        if (call.bConnected)
            break;
        m_view.setStatus(QStringLiteral("Ringing"));
        m_state.log.WriteLog(QStringLiteral("Ringing At : ") + call.sDialedNumber);
        break;
    case EngineEvent::connected:
        onConnected();
        break;
    case EngineEvent::disconnected:
        onDisconnected(intCause);
        break;
    case EngineEvent::incoming:
        onIncoming();
        break;
    case EngineEvent::registering:
    case EngineEvent::registered:
    case EngineEvent::registrationFailed:
    {
        // Decided before the walk runs: its last 21000 ends the login.
        const bool afterLogin = m_state.sip.bLoginDone;
        m_walk.onLineEvent(intCode, intCause);
        if (afterLogin && m_lineAfterLogin)
            m_lineAfterLogin(intCode, intCause);
        break;
    }
    default:
        // 0, 9000 (taken up at 10000) and unknown codes change nothing.
        break;
    }
}

void CallStateMachine::onConnected()
{
    CallState &call = m_state.call;
    const QString party = call.bIncoming ? call.sCallerId : m_view.numberFieldText();
    m_view.setStatus(QStringLiteral("Connected to: ") + party);
    m_state.log.WriteLog(QStringLiteral("Connected To:") + party);
    if (call.bIncoming)
        m_view.showCallInfo(CallDirection::Incoming);
    m_clock.start();
    call.bCallActive = true;
    call.bConnected = true;
    m_view.setWaitAnimationVisible(false);
}

void CallStateMachine::onDisconnected(int cause)
{
    CallState &call = m_state.call;
    // Neither side hung up (ours clears bLineBusy first) and the server is
    // gone: the call was lost with it, it did not end normally.
    if (cause == 1 && call.bLineBusy && m_lineLost && m_lineLost())
        cause = lostServerCause;
    m_state.log.WriteLog(QStringLiteral("Call Disconnected, Cause = ") + CauseText(cause));
    call.bLineBusy = false;
    m_engine.sipxCallReject(call.hCall, 403, QString());
    m_engine.sipxCallDestroy(call.hCall);
    call.bConnected = false;
    m_view.showDialButton();
    if (cause == 1)
        m_view.setStatus(QStringLiteral("Disconnected"));
    else if (!CauseText(cause).isEmpty())
        m_view.setStatus(QStringLiteral("Call Failed: ") + causeSummary(cause));
    m_view.playCue(QStringLiteral("Hangup.wav"));

    if (call.bCallActive)
    {
        m_clock.stop();
        m_state.log.WriteLog(QString(77, u'-'));
        if (call.bIncoming)
        {
            m_incoming.end();
        }
        else if (call.intCallSeconds != 0)
        {
            // A connected outbound call ended: its detail follows after the provisioned delay.
            m_view.setWaitAnimationVisible(true);
            m_view.setStatus(QStringLiteral("Disconnected. Getting last call data"));
            m_lastCallTimer.start(lastCallTimerInterval(m_state.config.intLastCallDelay));
        }
        else
        {
            m_view.setWaitAnimationVisible(false);
        }
        call.bIncoming = false;
        m_view.hideCallInfo();
        call.intCallSeconds = 0;
        call.bCallActive = false;
    }
    else
    {
        // Only a call that never became active: the wait animation of a
        // pending last-call fetch above must stay.
        m_view.setWaitAnimationVisible(false);
    }
    // A call that rang out unanswered: the person sees who it was, not just "Disconnected".
    if (const QString caller = m_incoming.takeMissedCaller(); !caller.isEmpty())
        m_view.setStatus(missedCallStatus.toString() + caller);
}

QString CallStateMachine::RetrieveCallerid()
{
    QByteArray text;
    // The engine marks the end with "*"; a bound keeps a broken engine from looping.
    for (int index = 0; index < 1024; ++index)
    {
        const char c = m_engine.GetCallerid(index);
        if (c == '*')
            break;
        text.append(c);
    }
    // Anyone can send any bytes: bad UTF-8 and control characters (which
    // would start a new line in the log) become replacement characters.
    QString caller = QString::fromUtf8(text);
    for (QChar &c : caller)
    {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar::ReplacementCharacter;
    }
    return caller;
}

QString CallStateMachine::shortCallerId(const QString &callerText)
{
    // A display name in quotes may itself hold "<" (markup, say): the address
    // begins at the first "<" after its closing quote.
    qsizetype addressFrom = 0;
    if (callerText.startsWith(u'"'))
    {
        for (qsizetype i = 1; i < callerText.size(); ++i)
        {
            if (callerText[i] == u'\\')
                ++i;
            else if (callerText[i] == u'"')
            {
                addressFrom = i + 1;
                break;
            }
        }
    }
    const qsizetype open = callerText.indexOf(u'<', addressFrom);
    const QString before = open < 0 ? callerText : callerText.left(open);
    QStringView address = open < 0 ? QStringView(callerText) : QStringView(callerText).mid(open + 1);
    bool schemed = false;
    for (const char *scheme : {"sip:", "sips:", "tel:"})
    {
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
        {
            address = address.mid(qsizetype(qstrlen(scheme)));
            schemed = true;
            break;
        }
    }
    // A display name (or a text that is no address, as one cut short): itself.
    if ((open >= 0 && !before.isEmpty()) || (open < 0 && !schemed))
        return QString(before).remove(u'"');
    // No display name: the address's user part, the number the person knows.
    qsizetype end = address.indexOf(u'@');
    if (end < 0)
    {
        end = 0;
        while (end < address.size() && !QStringView(u";>?:").contains(address[end]))
            ++end;
    }
    const QStringView user = address.left(end).trimmed();
    return user.isEmpty() ? callerText : user.toString();
}

void CallStateMachine::onIncoming()
{
    CallState &call = m_state.call;
    if (call.bLineBusy)
    {
        // Another call is being placed or is in progress: it keeps its handle,
        // flags and caller, and the new call is refused on its own.
        VoiceEngine::Handle refused = 0;
        m_engine.SetResponse(0, refused);
        const QString caller = shortCallerId(RetrieveCallerid());
        m_engine.sipxCallReject(refused, 403, QString());
        m_engine.sipxCallDestroy(refused);
        m_state.log.WriteLog(QStringLiteral("Missed Call From - ") + caller);
        m_incoming.missedWhileBusy(caller);
        return;
    }
    call.bIncoming = true;
    call.bCallActive = true;
    m_engine.SetResponse(0, call.hCall);
    call.sCallerId = shortCallerId(RetrieveCallerid());
    call.bLineBusy = true;
    m_view.restoreWindow();
    m_view.playCue(QStringLiteral("ringing.wav"));
    m_incoming.begin();
}

void CallStateMachine::showLastCall()
{
    // A new call under way: the fetch waits and the timer runs again, so the
    // box never covers the running call's panel and clock.
    // So does one that finds the last fetch still under way: one at a time.
    if (m_state.call.bLineBusy || m_fetchingLastCall)
    {
        m_lastCallTimer.start();
        return;
    }
    fetchLastCall();
}

QCoro::Task<void> CallStateMachine::fetchLastCall()
{
    m_fetchingLastCall = true;
    const LastCallDetail detail = co_await FetchLastCallDetail(m_state);
    if (detail.outcome == LastCallDetail::Outcome::StoppedForExit)
        co_return;
    m_fetchingLastCall = false;
    if (detail.fetched())
        m_view.setBalanceText(m_state.sBalance);
    // A call placed while the request ran: the detail shows after it.
    if (m_state.call.bLineBusy)
    {
        m_lastCallTimer.start();
        co_return;
    }
    m_view.showLastCallDetail(detail);
    // Ready only if the line is: a lost server is still said.
    m_view.setStatus(m_lineLost && m_lineLost() ? LineKeeper::lostStatus : QStringLiteral("Ready..."));
    m_view.setWaitAnimationVisible(false);
}
