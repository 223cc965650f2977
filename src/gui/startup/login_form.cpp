#include "gui/startup/login_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "core/state/program_state.h"
#include "core/startup/login_action.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/form_fonts.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

namespace
{
    QRect twips(int left, int top, int width, int height)
    {
        return Twips::toPixels(left, top, width, height);
    }

    // Applies to text set by the program as well as to typing: QLineEdit cuts a longer saved name
    // or password to 16 characters when ShowLogin() fills the boxes.
    constexpr int maxCredentialLength = 16;
}

LoginForm::LoginForm(ProgramState &state)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_state(state)
{
    setObjectName(QStringLiteral("frnLogin"));
    setWindowTitle(QStringLiteral("Login"));
    setWindowIcon(ChromePictures::programIcon());
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    setFixedSize(Twips::toPixels(4500), Twips::toPixels(3990));

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("Picture3"));
    m_logo->setGeometry(twips(150, 120, 1455, 495));
    m_logo->setPixmap(ChromePictures::brandLogo(m_logo->size()));
    // Picture1 and Picture2: the minimise and close pictures; the form and its
    // logo drag the window.
    auto *chrome = new WindowChrome(this);
    chrome->addDragSurface(this);
    chrome->addDragSurface(m_logo);
    chrome->addCaptionPictures();
    connect(chrome, &WindowChrome::closePictureClicked, this, &LoginForm::closeRequested);

    auto label = [this](const QString &text, const QRect &geometry) {
        auto *made = new QLabel(text, this);
        made->setGeometry(geometry);
        made->setFont(formFont(9.75, true));
        return made;
    };
    m_userNameLabel = label(QStringLiteral("Username"), twips(240, 840, 1575, 255));
    m_passwordLabel = label(QStringLiteral("Password"), twips(240, 1665, 1575, 255));
    m_saveLabel = label(QStringLiteral("Save Username and Password"), twips(600, 2460, 3135, 255));

    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("txt_username"));
    m_userName->setGeometry(twips(240, 1200, 4000, 360));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("txt_password"));
    m_password->setGeometry(twips(240, 2025, 4000, 360));
    m_password->setEchoMode(QLineEdit::Password);
    // Enter anywhere on the form presses Login (keyPressEvent): the boxes
    // and the check box leave it to the form.
    for (QLineEdit *box : {m_userName, m_password})
    {
        box->setMaxLength(maxCredentialLength);
        box->setFont(formFont(11.25, false));
    }

    m_save = new QCheckBox(this);
    m_save->setObjectName(QStringLiteral("chk_savepassword"));
    m_save->setGeometry(twips(250, 2490, 200, 210).adjusted(0, 0, 4, 4));
    // The captions stand beside the controls; screen readers get them as names.
    m_userName->setAccessibleName(m_userNameLabel->text());
    m_password->setAccessibleName(m_passwordLabel->text());
    m_save->setAccessibleName(m_saveLabel->text());

    m_wait = new QLabel(this);
    m_wait->setObjectName(QStringLiteral("QProGIF1"));
    m_wait->setGeometry(twips(2000, 1580, 495, 495));
    m_wait->hide();

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setGeometry(twips(285, 3000, 3015, 855));
    m_message->setFont(formFont(9.75, true));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_submit = new QPushButton(QStringLiteral("&Login"), this);
    m_submit->setObjectName(QStringLiteral("btnsubmit"));
    m_submit->setGeometry(twips(3380, 3530, 1100, 440));
    m_submit->setFont(formFont(9, true));
    m_submit->setDefault(true);
    m_submit->setStyleSheet(QStringLiteral("background: rgb(224,224,224);"));
    connect(m_submit, &QPushButton::clicked, this, &LoginForm::btnsubmit_Click);

    SetFormObjects();
    for (QLabel *caption : {m_userNameLabel, m_passwordLabel, m_saveLabel})
        fitTextToWidth(caption);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        placeWindow(this, {}, screen);
}

void LoginForm::SetFormObjects()
{
    for (QLabel *label : {m_userNameLabel, m_passwordLabel, m_saveLabel})
        label->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));
}

// Fills in the saved name and password only when Remember is exactly "1"; otherwise the boxes keep
// what they hold. failLogin() calls this too, so after a failure the saved values replace what was
// typed if they are remembered, and the typed ones stay if not.
void LoginForm::ShowLogin()
{
    if (m_state.settings.Remember != u"1")
        return;
    m_userName->setText(m_state.settings.UserId);
    m_password->setText(m_state.settings.Password);
    m_save->setChecked(true);
}

QString LoginForm::message() const
{
    return m_message->text();
}

void LoginForm::setBusy(bool busy)
{
    m_wait->setVisible(busy);
    if (busy)
    {
        if (!m_waitMovie)
        {
            m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
            m_wait->setMovie(m_waitMovie);
        }
        m_waitMovie->start();
        showWaitPointer(this);
    }
    else
    {
        stopWaitAnimation();
        restoreWaitPointer(this);
    }
}

void LoginForm::refuse(const QString &notice, QLineEdit *focus)
{
    // The wait display goes before the notice appears. The button needs no unlocking, because
    // btnsubmit_Click() refuses input before disabling it.
    setBusy(false);
    m_message->clear();
    ShowMessage(notice, this, true, QStringLiteral("Ok"));
    focus->setFocus();
}

void LoginForm::btnsubmit_Click()
{
    // Enter calls this method directly and so gets past a disabled button; without the test it
    // could start a second login during the first.
    if (!m_submit->isEnabled())
        return;
    setBusy(true);
    m_message->setText(QStringLiteral("Logging in..."));

    // The input is copied once, so what was checked is what is passed on, even if the boxes change
    // later. The name is checked first: with both boxes empty only the username is asked for.
    const LoginInput input{m_userName->text(), m_password->text(), m_save->isChecked()};
    if (input.userName.isEmpty())
        return refuse(QStringLiteral("Please Enter Username"), m_userName);
    if (input.password.isEmpty())
        return refuse(QStringLiteral("Please Enter Password"), m_password);

    // From here on the button stays disabled until failLogin() or giveBackWithMessage() enables
    // it.
    m_submit->setEnabled(false);
    emit loginStarted();
    if (!m_startLogin)
        return;
    // Whatever fails on the way is reported on the form, which is given back.
    try
    {
        // The handler below catches only what is thrown before this call returns.
        m_startLogin(input);
    }
    catch (...)
    {
        failLogin();
    }
}

// Listeners hear of the failure first, then the boxes are refilled and the form is unlocked. An
// empty error code is replaced in the session itself, not just on screen, so later readers see
// "Code not available" too, and the message reads "Login Failed. Error Code = Code not available".
void LoginForm::failLogin()
{
    m_state.log.WriteLog(QStringLiteral("Get Balance- HTTP Request Time Out"));
    emit loginFailed();
    ShowLogin();
    if (m_state.apiClient.session.sApiCode.isEmpty())
        m_state.apiClient.session.sApiCode = QStringLiteral("Code not available");
    m_message->setText(QStringLiteral("Login Failed. Error Code = ") + m_state.apiClient.session.sApiCode);
    setBusy(false);
    m_submit->setEnabled(true);
}

void LoginForm::closeEvent(QCloseEvent *event)
{
    // The window manager's close (Alt+F4, a taskbar's Close) is the close
    // picture's, taken once this event has returned: the form only hid, and
    // the program ran on with no window, every later start handing over to
    // it and ending.
    if (event->spontaneous())
    {
        event->ignore();
        QMetaObject::invokeMethod(
            this, [this] { emit closeRequested(); }, Qt::QueuedConnection);
        return;
    }
    QWidget::closeEvent(event);
}

void LoginForm::keyPressEvent(QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. The line edits ignore both
    // after their own handling, which is how the key press reaches the form.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        btnsubmit_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The quieter way back: unlike failLogin() it writes no log line, emits no signal and leaves the
// boxes as they are.
void LoginForm::giveBackWithMessage(const QString &message)
{
    m_message->setText(message);
    m_submit->setEnabled(true);
    setBusy(false);
}

void LoginForm::hideWaitAnimation()
{
    m_wait->hide();
    stopWaitAnimation();
}

void LoginForm::stopWaitAnimation()
{
    // The form stays, hidden, for the whole run once the main window is up:
    // the animation's frames and its file are let go rather than kept with it.
    if (!m_waitMovie)
        return;
    m_waitMovie->stop();
    m_wait->setMovie(nullptr);
    delete m_waitMovie;
    m_waitMovie = nullptr;
}

void LoginForm::completeLogin()
{
    // Only announces the success; the window stays up until finishLogin().
    emit loginCompleted();
}

void LoginForm::finishLogin()
{
    // Restores the pointer while the window still exists. The Login button is left as it was,
    // disabled after a started login.
    setBusy(false);
    // Unloaded for the rest of the run; the walk keeps a reference, so the form stays alive hidden,
    // without its window and the pixels kept for it.
    hide();
    destroy();
}

