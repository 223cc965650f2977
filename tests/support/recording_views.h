#pragma once

#include <QStringList>
#include <functional>

#include "telephony/telephony_views.h"

// A call page that remembers what it was asked to show.
class RecordingCallView final : public CallView
{
public:
    void setStatus(const QString &text) override { status = text; }
    QString numberFieldText() const override { return numberField; }
    void showDialButton() override { actions << QStringLiteral("dial button"); }
    void setWaitAnimationVisible(bool visible) override { waitVisible = visible; }
    void startCallTimer() override { actions << QStringLiteral("timer start"); }
    void stopCallTimer() override { actions << QStringLiteral("timer stop"); }
    void showCallInfo(const QString &direction) override { actions << QStringLiteral("call info ") + direction; }
    void hideCallInfo() override { actions << QStringLiteral("call info hidden"); }
    void startLastCallTimer(int milliseconds) override { lastCallTimerMs = milliseconds; }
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

    QString status;
    QString numberField;
    bool waitVisible = false;
    int lastCallTimerMs = -1;
    bool incomingWindowOpen = false;
    QString loggedInAs;
    QStringList actions;
    QStringList cues;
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
