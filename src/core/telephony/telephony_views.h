#pragma once

#include <QString>
#include <QStringList>

struct LastCallDetail;

// Who placed the call the panel shows.
enum class CallDirection
{
    Outgoing, // "OUT": the rate and destination looked up
    Incoming, // "IN"
};

// What the call state machine changes on the call page of the main window.
// The call page implements it; tests record what it was asked. It only shows:
// every rule about the call lives in the core.
class CallView
{
public:
    virtual ~CallView() = default;

    virtual void setStatus(const QString &text) = 0;        // the status line
    virtual QString numberFieldText() const = 0;           // the number as typed
    virtual void showDialButton() = 0;                      // the hang-up button goes
    virtual void showHangupButton() = 0;                    // the dial button goes
    virtual void setWaitAnimationVisible(bool visible) = 0;
    virtual QString callDurationText() const = 0;           // what the clock shows now
    virtual void showCallDuration(const QString &text) = 0; // the clock, "00:01:05"
    virtual void showCallInfo(CallDirection direction) = 0; // the call panel
    virtual void hideCallInfo() = 0;
    // The last call's box, filled from a fetch (a failure shows its header alone).
    virtual void showLastCallDetail(const LastCallDetail &detail) = 0;
    virtual void setBalanceText(const QString &text) = 0;   // the header's balance
    virtual void playCue(const QString &fileName) = 0;      // "Hangup.wav", "ringing.wav"
    virtual void restoreWindow() = 0;                       // minimised or maximised: back to normal
    // Shows the incoming call window, modal to the user's input; returns at
    // once and never waits inside the event's handling, so engine events go
    // on being handled while it is open.
    virtual void showIncomingCallWindow() = 0;
    virtual void closeIncomingCallWindow() = 0;
    // Registered: "Ready...", "Welcome " and the user, the focus in the number field.
    virtual void showLoggedIn(const QString &userId) = 0;
};

// What the call page shows besides what the call state machine tells it.
class CallPageView : public CallView
{
public:
    virtual void showNotice(const QString &text) = 0; // a one-button message over the window
    virtual void hideLastCallDetail() = 0;
    virtual void resetCallInfo() = 0;                 // the panel with its placeholders
    virtual void focusNumberField() = 0;
    // The rate lookup's texts, shown on the panel once the call is placed.
    virtual void setRateTexts(const QString &destination, const QString &rate) = 0;
};

// What the login walk changes on the login form.
class LoginView
{
public:
    virtual ~LoginView() = default;

    // Gives the form back: the message shown, the button enabled, the pointer
    // and the wait animation back to normal.
    virtual void giveBackWithMessage(const QString &message) = 0;
    virtual void hideWaitAnimation() = 0;
    // A successful login ends: the balance query and the main window follow.
    virtual void completeLogin() = 0;
};
