#pragma once

#include <QWidget>

class IncomingCall;
class ProgramState;
class QLabel;
class QPushButton;

// frmIncoming: names the caller and offers Accept and Reject; the ring and
// the missed-call count are the core's (IncomingCall). Modal over the main
// window without a loop of its own, so the engine's events go on being handled.
class IncomingCallWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IncomingCallWindow)

public:
    IncomingCallWindow(const ProgramState &state, IncomingCall &call, QWidget *owner);

    // Shows the window; returns at once.
    void present();
    void accept();
    void reject();
    QString callerText() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    IncomingCall &m_call;
    QLabel *m_caller = nullptr;
    QPushButton *m_accept = nullptr; // picAccept
    QPushButton *m_reject = nullptr; // picReject
};
