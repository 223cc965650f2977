/*
 * Turns presses and keys on the call page into engine calls, and keeps the shared CallState in
 * step with them. A dial press passes the bLineBusy gate, raises that flag, checks the field and
 * the line, places the call and only then updates the window. The rate lookup runs on as a
 * coroutine, so its answer may find another call or none. Hanging up lowers the flag before it
 * touches the engine. The key functions at the end only decide; their caller carries out the
 * result.
 */
#include "core/telephony/dial_actions.h"

#include "core/account/rate_lookup.h"

#include "core/state/program_state.h"
#include "core/engine/voice_engine.h"
#include "core/telephony/line_keeper.h"

DialActions::DialActions(ProgramState &state, VoiceEngine &engine, CallPageView &view)
    : m_state(state)
    , m_engine(engine)
    , m_view(view)
{
}

QString DialActions::callAddress(const QString &number) const
{
    // The session counts servers from 1, the list from 0: server 1 is entry 0.
    const int index = m_state.sip.intSipServerIndex - 1;
    return escapeSipUser(number) + u'@' + m_state.config.SipServers.value(index);
}

QString escapeSipUser(const QString &user)
{
    // What SIP allows in the user part as it stands (RFC 3261: unreserved and
    // user-unreserved characters); everything else, "#" above all, escaped.
    static const QByteArray allowed = QByteArrayLiteral("-_.!~*'()&=+$,;?/");
    QString escaped;
    for (const char byte : user.toUtf8())
    {
        const auto code = static_cast<unsigned char>(byte);
        const bool letterOrDigit =
            (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
        // Works on UTF-8 bytes, so "é" becomes "%C3%A9". "%" is not in the allowed set and turns
        // into "%25", which means text already escaped must not be passed in again.
        if (letterOrDigit || (code < 0x80 && allowed.contains(byte)))
            escaped += QLatin1Char(byte);
        else
            escaped += u'%' + QString::number(code, 16).toUpper().rightJustified(2, u'0');
    }
    return escaped;
}

QString DialActions::codecText() const
{
    return m_state.config.sCodec + QStringLiteral(" audio/telephone-event");
}

// True means that click_call ran, not that a call was placed: an empty field also gives true.
bool DialActions::dialPressed()
{
    if (m_state.call.bLineBusy)
        return false;
    click_call();
    return true;
}

void DialActions::hangUpPressed()
{
    Click_Hangup();
    // The button, unlike Escape, also ends what the call page knew of the connection.
    m_state.call.bConnected = false;
}

void DialActions::click_call()
{
    CallState &call = m_state.call;
    call.bLineBusy = true;
    m_view.focusNumberField();
    if (!m_state.sip.bRegistered)
        return;
    const QString typed = m_view.numberFieldText();
    if (typed.isEmpty())
    {
        m_view.showNotice(QStringLiteral("Please enter a number to dial."));
        call.bLineBusy = false;
        return;
    }
    // Asked before sDialedNumber is set, so a refused dial keeps the last number. The flag raised
    // above is lowered again, or the next press would be taken for a second call.
    if (m_lineReady && !m_lineReady())
    {
        m_view.setStatus(LineKeeper::dialRefused);
        call.bLineBusy = false;
        return;
    }
    call.sDialedNumber = typed.trimmed();
    // The INVITE first: what the window shows can follow it.
    callSend();
    m_view.setStatus(QStringLiteral("Trying"));
    m_view.hideLastCallDetail();
    m_view.hideCallInfo();
    m_view.showHangupButton();
    m_view.resetCallInfo();
    // Counted for short numbers too: a lookup still running for an earlier dial then no longer
    // matches and cannot open the panel over this call.
    const quint64 dial = ++m_dials;
    if (rateLookupWanted(call.sDialedNumber) && m_rateLookup)
    {
        lookUpRate(call.sDialedNumber, dial, ++m_lookups);
        return;
    }
    // A number too short to look up shows what the last lookup found.
    if (m_state.rate.bRateReady && call.bLineBusy)
        m_view.showCallInfo(CallDirection::Outgoing);
}

// The number is taken by value because sDialedNumber may change while the lookup is awaited.
QCoro::Task<void> DialActions::lookUpRate(QString number, quint64 dial, quint64 lookup)
{
    const std::optional<RateInfo> found = co_await m_rateLookup(number);
    // The program is ending, or a later lookup has the last word.
    if (!found || lookup != m_lookups)
        co_return;
    // Kept even if the call has ended, since a later short number shows this rate.
    m_state.rate = *found;
    m_view.setRateTexts(found->sDestination, found->sRate);
    // The panel only for the call that asked, while it lasts.
    if (found->bRateReady && dial == m_dials && m_state.call.bLineBusy)
        m_view.showCallInfo(CallDirection::Outgoing);
}

void DialActions::callSend()
{
    const SipSession &sip = m_state.sip;
    CallState &call = m_state.call;
    m_engine.placeCall(sip.hInst, sip.hLine, codecText(), callAddress(call.sDialedNumber), call.hCall);
    // From its first frame for each call.
    m_view.setWaitAnimationVisible(false);
    m_view.setWaitAnimationVisible(true);
    m_state.log.WriteLog(QStringLiteral("User Initiates Call At :") + call.sDialedNumber);
}

void DialActions::Click_Hangup()
{
    CallState &call = m_state.call;
    m_view.showDialButton();
    call.bLineBusy = false;
    // Set even for a call that was never answered: onDisconnected hides the call info only for an
    // active call. With no seconds counted it asks for no last-call detail.
    call.bCallActive = true;
    m_engine.sipxCallReject(call.hCall, 403, QString());
    m_engine.sipxCallDestroy(call.hCall);
}

bool DialActions::dtmfRuleHolds() const
{
    return m_state.call.bConnected && !m_state.call.bIncoming;
}

void DialActions::SendDtmf(const QString &key)
{
    int code = 0;
    if (key == u"*")
        code = 10;
    else if (key == u"#")
        code = 11;
    else
        code = key.toInt();
    m_engine.sipxSendDTMF(code, code);
}

QString toneFileFor(QChar key)
{
    if (key.isDigit())
        return QStringLiteral("Tone%1.wav").arg(key);
    if (key == u'*')
        return QStringLiteral("Tonestar.wav");
    if (key == u'#')
        return QStringLiteral("Tonepnd.wav");
    return {};
}

bool isDialKey(QChar key)
{
    // Compared with ASCII, not isDigit(), which also accepts the digits of other scripts.
    return (key >= u'0' && key <= u'9') || key == u'*' || key == u'#';
}

NumberKeyAction numberKeyAction(QChar key, bool lineBusy, bool dtmfRuleHolds, bool held)
{
    NumberKeyAction action;
    const bool dialKey = isDialKey(key);
    const bool enter = key == QChar(13);
    const bool escape = key == QChar(27);
    if (!dialKey && key != QChar(8) && !enter && !escape)
    {
        action.notice = true;
        action.discard = true;
        return action;
    }
    // held is not looked at here, so a digit held down repeats its tone. "5" in a connected
    // outbound call sends DTMF, names "Tone5.wav" and still reaches the field.
    action.sendDtmf = dialKey && dtmfRuleHolds;
    if (enter)
    {
        action.hangUp = lineBusy && !held;
        action.dial = !lineBusy && !held;
        action.discard = true;
    }
    if (escape)
    {
        action.hangUp = lineBusy && !held;
        action.discard = true;
    }
    if (dialKey)
        action.toneFile = toneFileFor(key);
    return action;
}

LoggingSwitch checkLoggingSwitch(const QString &fieldText, QString &debug)
{
    if (!fieldText.startsWith(QStringLiteral("****")))
        return LoggingSwitch::Nothing;
    // Removes every "****", so eight stars beep just as four do, while "****12" does nothing.
    const QString rest = QString(fieldText).remove(QStringLiteral("****"));
    if (rest.isEmpty())
        return LoggingSwitch::Beep;
    if (rest != u"123#")
        return LoggingSwitch::Nothing;
    // Anything but "0" counts as on, an empty text included, so the first use then turns logging
    // off.
    if (debug != u"0")
    {
        debug = QStringLiteral("0");
        return LoggingSwitch::TurnedOff;
    }
    debug = QStringLiteral("1");
    return LoggingSwitch::TurnedOn;
}
