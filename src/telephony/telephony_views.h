#pragma once

#include <QString>

// What the call state machine changes on the call page of the main window.
// The main window implements it; tests record what it was asked.
class CallView
{
public:
    virtual ~CallView() = default;

    virtual void setStatus(const QString &text) = 0;        // the status line
    virtual QString numberFieldText() const = 0;           // the number as typed
    virtual void showDialButton() = 0;                      // the hang-up button goes
    virtual void setWaitAnimationVisible(bool visible) = 0;
    virtual void startCallTimer() = 0;                      // the call clock, every second from now
    virtual void stopCallTimer() = 0;
    virtual void showCallInfo(const QString &direction) = 0; // the call panel, "IN" for incoming
    virtual void hideCallInfo() = 0;
    virtual void startLastCallTimer(int milliseconds) = 0;  // the delayed last-call detail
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

// What the login walk changes on the login form.
class LoginView
{
public:
    virtual ~LoginView() = default;

    // Gives the form back: the message shown, the button enabled, the pointer
    // and the wait animation back to normal.
    virtual void giveBackWithMessage(const QString &message) = 0;
    virtual void hideWaitAnimation() = 0;
    // The balance query that ends a successful login and shows the main window.
    virtual void completeLogin() = 0;
};
