#pragma once

#include <QWidget>

#include <functional>

#include "core/startup/login_action.h"
#include "core/telephony/telephony_views.h"

class ProgramState;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;

// frnLogin: the subscriber's user name and password, and the Login button that
// starts the telephony login walk. The walk gives the form back with a message,
// or ends the login with the balance query and the main window.
class LoginForm final : public QWidget, public LoginView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginForm)

public:
    explicit LoginForm(ProgramState &state);

    // What the Login button starts (the telephony part is made after the windows).
    using LoginStarter = std::function<LoginStart(const LoginInput &)>;
    void setLoginStarter(LoginStarter starter) { m_startLogin = std::move(starter); }

    // Fills in remembered credentials when REMEMBER is "1".
    void ShowLogin();
    void SetFormObjects();
    void btnsubmit_Click();

    // The start-up's tag: "VIS" once the login may be shown, nothing after
    // an upgrade window.
    enum class Tag
    {
        None,
        Visible,
    };
    Tag tag() const { return m_tag; }
    void setTag(Tag tag) { m_tag = tag; }

    QLineEdit *userNameBox() const { return m_userName; }
    QLineEdit *passwordBox() const { return m_password; }
    QCheckBox *saveBox() const { return m_save; }
    QPushButton *loginButton() const { return m_submit; }
    QString message() const;

    // LoginView
    void giveBackWithMessage(const QString &message) override;
    void hideWaitAnimation() override;
    void completeLogin() override;
    // After the balance query: the form goes, for the rest of the run.
    void finishLogin();

signals:
    // The close picture: the program ends.
    void closeRequested();
    // The Login button was pressed with both boxes filled: the walk begins.
    void loginStarted();
    // The walk registered: the program queries the balance, shows the main
    // window and then calls finishLogin().
    void loginCompleted();
    // The login could not be started: the main window's status says so.
    void loginFailed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stopWaitAnimation();
    void refuse(const QString &notice, QLineEdit *focus);
    // The login's error handler: logged, the form given back with the code.
    void failLogin();
    void setBusy(bool busy);

    ProgramState &m_state;
    LoginStarter m_startLogin;
    Tag m_tag = Tag::None;

    QLabel *m_logo = nullptr;     // Picture3
    QLabel *m_userNameLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLabel *m_saveLabel = nullptr;
    QLineEdit *m_userName = nullptr; // txt_username
    QLineEdit *m_password = nullptr; // txt_password
    QCheckBox *m_save = nullptr;     // chk_savepassword
    QLabel *m_wait = nullptr;        // QProGIF1
    QMovie *m_waitMovie = nullptr; // while the form waits
    QLabel *m_message = nullptr;     // lblMessage
    QPushButton *m_submit = nullptr; // btnsubmit
};
