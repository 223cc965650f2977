#pragma once

#include <QStringList>
#include <functional>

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
    void showCallDuration(const QString &text) override { durations << text; }
    void showCallInfo(const QString &direction) override { actions << QStringLiteral("call info ") + direction; }
    void hideCallInfo() override { actions << QStringLiteral("call info hidden"); }
    void showLastCallDetail(const QString &header, const QStringList &lines) override
    {
        lastCallDetail = QStringList{header} + lines;
    }
    void setBalanceText(const QString &text) override { balance = text; }
    void playCue(const QString &fileName) override { cues << fileName; }
    void restoreWindow() override { actions << QStringLiteral("restore"); }
    void showIncomingCallWindow() override
    {
        incomingWindowOpen = true;
        actions << QStringLiteral("incoming window");
        if (whileIncomingWindowOpen)
            whileIncomingWindowOpen();
    }
    void closeIncomingCallWindow() override
    {
        incomingWindowOpen = false;
        actions << QStringLiteral("incoming window closed");
    }
    void showLoggedIn(const QString &userId) override { loggedInAs = userId; }
    void showNotice(const QString &text) override { notices << text; }
    void hideLastCallDetail() override { actions << QStringLiteral("last call hidden"); }
    void resetCallInfo() override { actions << QStringLiteral("placeholders"); }
    void focusNumberField() override {}
    void setRateTexts(const QString &destination, const QString &rate) override { rateTexts = {destination, rate}; }

    QString status;
    QString numberField;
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
    // Runs inside the modal window, as the user or the engine would.
    std::function<void()> whileIncomingWindowOpen;
};

// A login form that remembers how it was given back.
class RecordingLoginView final : public LoginView
{
public:
    void giveBackWithMessage(const QString &text) override { messages << text; }
    void hideWaitAnimation() override {}
    void completeLogin() override { ++completed; }

    QStringList messages;
    int completed = 0;
};
