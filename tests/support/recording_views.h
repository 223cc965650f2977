#pragma once

#include <QStringList>
#include <functional>

#include "core/account/last_call_detail.h"
#include "core/telephony/telephony_views.h"

// A call page that remembers what it was asked to show.
class RecordingCallView final : public CallPageView
{
public:
    void setStatus(const QString &text) override { status = text; }
    QString numberFieldText() const override { return numberField; }
    void showDialButton() override { actions << QStringLiteral("dial button"); }
    void showHangupButton() override { actions << QStringLiteral("hang-up button"); }
    void setWaitAnimationVisible(bool visible) override { waitVisible = visible; }
    QString callDurationText() const override { return durationLabel; }
    void showCallDuration(const QString &text) override
    {
        durations << text;
        durationLabel = text;
    }
    void showCallInfo(CallDirection direction) override
    {
        actions << QStringLiteral("call info ") + QString::fromUtf16(direction == CallDirection::Outgoing ? u"OUT" : u"IN");
        // The label starts again at zero here and in resetCallInfo(), as callDurationText() hands
        // it back to the caller. These resets are not added to durations, which holds just what
        // showCallDuration() was given.
        durationLabel = QStringLiteral("00:00:00");
    }
    void hideCallInfo() override { actions << QStringLiteral("call info hidden"); }
    void showLastCallDetail(const LastCallDetail &detail) override
    {
        // Starts a new list, so details of an earlier call do not linger. Absent lines are skipped
        // without a gap: with no cost the list is header, destination, duration, so positions
        // after the header depend on what is present.
        lastCallDetail = QStringList{detail.header()};
        for (const std::optional<QString> &line : {detail.sCost, detail.sDestination, detail.sDuration})
        {
            if (line)
                lastCallDetail << *line;
        }
    }
    void setBalanceText(const QString &text) override { balance = text; }
    void playCue(const QString &fileName) override { cues << fileName; }
    void restoreWindow() override { actions << QStringLiteral("restore"); }
    void showIncomingCallWindow() override
    {
        // The flag tells whether the window is open now; the entry in actions tells when it opened
        // relative to other steps.
        incomingWindowOpen = true;
        actions << QStringLiteral("incoming window");
    }
    void closeIncomingCallWindow() override
    {
        incomingWindowOpen = false;
        actions << QStringLiteral("incoming window closed");
    }
    void showLoggedIn(const QString &userId) override { loggedInAs = userId; }
    void showNotice(const QString &text) override { notices << text; }
    void hideLastCallDetail() override { actions << QStringLiteral("last call hidden"); }
    void resetCallInfo() override
    {
        actions << QStringLiteral("placeholders");
        durationLabel = QStringLiteral("00:00:00");
    }
    void focusNumberField() override {}
    void setRateTexts(const QString &destination, const QString &rate) override { rateTexts = {destination, rate}; }

    QString status;
    // Set by the test to play the user's typing; no method of this class writes it.
    QString numberField;
    QString durationLabel;
    bool waitVisible = false;
    bool incomingWindowOpen = false;
    QString loggedInAs;
    QString balance;
    QStringList actions;
    QStringList cues;
    QStringList durations;
    QStringList notices;
    QStringList lastCallDetail;
    QStringList rateTexts;
};

// A login form that remembers how it was given back.
class RecordingLoginView final : public LoginView
{
public:
    void giveBackWithMessage(const QString &text) override { messages << text; }
    void hideWaitAnimation() override {}
    void completeLogin() override { ++completed; }

    QStringList messages;
    // A count and not a flag, so that a login completed twice shows up as 2.
    int completed = 0;
};
