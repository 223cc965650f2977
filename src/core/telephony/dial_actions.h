#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/state/rate_info.h"

#include "core/telephony/telephony_views.h"

class ProgramState;
class VoiceEngine;

// The dial and hang-up actions and the DTMF rule of the call page.
class DialActions final
{
public:
    DialActions(ProgramState &state, VoiceEngine &engine, CallPageView &view);
    Q_DISABLE_COPY_MOVE(DialActions)

    // The rate lookup the dial action starts for numbers of 4 characters or
    // more; nothing comes when the program began to exit. The call goes on
    // meanwhile: the panel shows the rate when it comes, if still wanted.
    using RateLookup = std::function<QCoro::Task<std::optional<RateInfo>>(const QString &number)>;
    void setRateLookup(RateLookup lookup) { m_rateLookup = std::move(lookup); }
    // False while the line cannot place a call (its server is lost): the dial
    // says so at once instead of waiting for the engine to give up.
    void setLineCheck(std::function<bool()> lineReady) { m_lineReady = std::move(lineReady); }

    // What the person did on the call page's buttons. The dial button does
    // nothing while the line is busy (false then).
    bool dialPressed();
    void hangUpPressed();

    void click_call();
    void callSend();
    void Click_Hangup();

    // A key sends its tone into the call only in a connected call this side placed.
    bool dtmfRuleHolds() const;
    // "*" 10, "#" 11, a digit its value, anything else 0.
    void SendDtmf(const QString &key);

    // The address: the number (escaped for SIP) "@" the SIP server the line registered with.
    QString callAddress(const QString &number) const;
    // The provisioned codecs and telephone events.
    QString codecText() const;

private:
    ProgramState &m_state;
    VoiceEngine &m_engine;
    CallPageView &m_view;
    QCoro::Task<void> lookUpRate(QString number, quint64 dial, quint64 lookup);

    RateLookup m_rateLookup;
    std::function<bool()> m_lineReady;
    quint64 m_dials = 0;   // the panel belongs to the dial that asked
    quint64 m_lookups = 0; // the rate kept is the last lookup's
};

// The number as the user part of a SIP address: "*123#" gives "*123%23".
QString escapeSipUser(const QString &user);

// What a key typed into the number field does.
struct NumberKeyAction
{
    bool discard = false;      // the key does not reach the field
    bool notice = false;       // "Numbers 0 to 9 only, please!"
    bool dial = false;
    bool hangUp = false;
    bool sendDtmf = false;
    QString toneFile;          // the key's tone, empty for none
};
// A key that may stand in a number: a digit, "*" or "#".
bool isDialKey(QChar key);

// held: the keyboard's repeat of a key held down. A held Enter or Escape acts
// once, at its first press: held on, Enter dialled and hung up by turns, a
// call placed and dropped (and billed) a dozen times a second.
NumberKeyAction numberKeyAction(QChar key, bool lineBusy, bool dtmfRuleHolds, bool held);

// The key's tone file: "Tone0.wav".."Tone9.wav", "Tonestar.wav", "Tonepnd.wav".
QString toneFileFor(QChar key);

// The hidden logging switch typed into the number field.
enum class LoggingSwitch
{
    Nothing,
    Beep,      // "****" alone: one beep
    TurnedOn,  // two beeps
    TurnedOff, // three beeps
};
LoggingSwitch checkLoggingSwitch(const QString &fieldText, QString &debug);
