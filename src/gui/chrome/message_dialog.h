#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// frmMessageBox: the program's own question and notice box. Made afresh for
// every question, so one call's captions and hidden button never reach the
// next.
class MessageDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageDialog)

public:
    // The owner keeps the box above it and takes it along when it goes.
    explicit MessageDialog(QWidget *owner = nullptr);

    // Shown as plain text: messages carry server texts and numbers.
    void setMessage(const QString &text);
    // Hides "No" and puts "Yes" in the middle.
    void setSingleButton();
    // Caption without its "&"; the first letter becomes the access key.
    void setYesCaption(const QString &caption);
    void setNoCaption(const QString &caption);

    // "Yes" or "No" by the button pressed, whatever its caption; empty while
    // no button has been pressed.
    QString Response() const { return m_response; }

signals:
    // Ends the wait of ShowMessage: after a button, a close or a hide.
    void hidden();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void answer(const QString &word);

    QLabel *m_picture3;
    QLabel *m_lblMessage;
    QPushButton *m_cmdYes;
    QPushButton *m_cmdNo;
    QString m_response;
};

// While a window waits over its disabled owner, the owner's activation (a
// click on it, which the window manager answers by activating it) passes on
// to the waiting window, as on the system the design comes from: the keyboard
// stays with the box or the wizard, whose Enter would otherwise go to a window
// that takes no input. Made a child of the waiting window, it goes with it.
class ActivationPassedOn final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActivationPassedOn)

public:
    ActivationPassedOn(QWidget *owner, QWidget *waiting);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_waiting;
};

// The button that answered a message; Closed when the box went another way.
enum class MessageAnswer
{
    Yes,
    No,
    Closed,
};

// The answer as the box's buttons name it: "Yes", "No", or empty.
QString answerWord(MessageAnswer answer);

// Asks the user: centres a fresh MessageDialog over the owner, disables the
// owner and waits in a nested event loop (timers, network and engine events go
// on) until a button answers.
//
// A call made while another waits stacks its own box over the first. An owner
// that was already disabled (by an outer wait) is left disabled.
//
// countdownSeconds above 0: a line under the message counts the seconds down
// ("Trying again in 10 s") and the box answers Yes by itself at the end.
MessageAnswer ShowMessage(const QString &messageText, QWidget *owner, bool singleButton,
                    const QString &yesCaption = QString(), const QString &noCaption = QString(),
                    int countdownSeconds = 0);

// The wait pointer while a window or page works: set on that widget alone,
// never as the program's override cursor, which would also show over a notice
// and over the windows that go on answering meanwhile. Restore it before any
// notice opens.
void showWaitPointer(QWidget *busy);
void restoreWaitPointer(QWidget *busy);
