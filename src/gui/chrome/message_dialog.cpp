#include "gui/chrome/message_dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

namespace
{
    constexpr QSize dialogTwips(4245, 2235);
    constexpr QRect messageTwips(195, 840, 3855, 815);
    constexpr int buttonTop = 1740;

    QFont tahoma(qreal points)
    {
        QFont font(QStringLiteral("Tahoma"));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(points);
        font.setBold(true);
        return font;
    }

    QPushButton *makeButton(const QString &caption, const QRect &twips, QWidget *parent)
    {
        auto *button = new QPushButton(caption, parent);
        button->setGeometry(Twips::toPixels(twips));
        button->setFont(tahoma(9));
        // Outside a dialog a push button takes Enter only when it is auto-default;
        // nothing else of the default-button logic applies to this window.
        button->setAutoDefault(true);
        button->setDefault(false);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: rgb(224,224,224); color: black;"
            " border: 1px solid rgb(160,160,160); padding: 0px; }"
            "QPushButton:focus { border: 1px dotted black; }"
            "QPushButton:pressed { background-color: rgb(200,200,200); }"));
        return button;
    }
}

MessageDialog::MessageDialog(QWidget *owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint)
    , m_picture3(new QLabel(this))
    , m_lblMessage(new QLabel(this))
    , m_cmdYes(makeButton(QStringLiteral("&Yes"), QRect(840, buttonTop, 1100, 375), this))
    , m_cmdNo(makeButton(QStringLiteral("&No"), QRect(2160, buttonTop, 1100, 375), this))
{
    // Border line and icon; the box is not dragged and has no caption pictures.
    new WindowChrome(this);
    setObjectName(QStringLiteral("frmMessageBox"));
    setWindowTitle(QStringLiteral("Kalimbara"));
    setFixedSize(Twips::toPixels(dialogTwips));

    m_picture3->setObjectName(QStringLiteral("Picture3"));
    m_picture3->setGeometry(Twips::toPixels(120, 120, 1455, 495));
    m_picture3->setPixmap(ChromePictures::brandLogo(m_picture3->size()));

    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setGeometry(Twips::toPixels(messageTwips));
    m_lblMessage->setTextFormat(Qt::PlainText);
    m_lblMessage->setWordWrap(true);
    m_lblMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_lblMessage->setFont(tahoma(9.75));
    QPalette palette = m_lblMessage->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    m_lblMessage->setPalette(palette);

    m_cmdYes->setObjectName(QStringLiteral("cmdYes"));
    m_cmdNo->setObjectName(QStringLiteral("cmdNo"));
    connect(m_cmdYes, &QPushButton::clicked, this, [this] { answer(QStringLiteral("Yes")); });
    connect(m_cmdNo, &QPushButton::clicked, this, [this] { answer(QStringLiteral("No")); });
    setTabOrder(m_cmdYes, m_cmdNo);
}

void MessageDialog::setMessage(const QString &text)
{
    m_lblMessage->setText(text);
    // A text longer than the designed area makes the box taller (within the
    // screen) rather than being cut off at its foot.
    const int designed = Twips::toPixels(messageTwips.height());
    const int others = Twips::toPixels(dialogTwips.height()) - designed;
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const int room = shownOn ? shownOn->availableGeometry().height() - others : designed;
    const int height = std::clamp(m_lblMessage->heightForWidth(m_lblMessage->width()), designed, std::max(designed, room));
    const int grown = height - designed;
    m_lblMessage->resize(m_lblMessage->width(), height);
    for (QPushButton *button : {m_cmdYes, m_cmdNo})
        button->move(button->x(), Twips::toPixels(buttonTop) + grown);
    setFixedSize(Twips::toPixels(dialogTwips) + QSize(0, grown));
}

void MessageDialog::setSingleButton()
{
    m_cmdNo->hide();
    m_cmdYes->move((width() - m_cmdYes->width()) / 2, m_cmdYes->y());
}

void MessageDialog::setYesCaption(const QString &caption)
{
    m_cmdYes->setText(u'&' + caption);
}

void MessageDialog::setNoCaption(const QString &caption)
{
    m_cmdNo->setText(u'&' + caption);
}

void MessageDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first button in the tab order has the focus from the start, not only
    // once the window system has activated the box.
    if (!focusWidget())
        m_cmdYes->setFocus(Qt::ActiveWindowFocusReason);
}

void MessageDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide is the window system minimising the box; it stays up.
    if (!event->spontaneous())
        emit hidden();
}

void MessageDialog::answer(const QString &word)
{
    m_response = word;
    hide();
}

ActivationPassedOn::ActivationPassedOn(QWidget *owner, QWidget *waiting)
    : QObject(waiting)
    , m_owner(owner)
    , m_waiting(waiting)
{
    owner->installEventFilter(this);
}

bool ActivationPassedOn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::WindowActivate || watched != m_owner || !m_waiting || m_owner->isEnabled()
        || !m_waiting->isVisible())
        return false;
    // Taken here, so that a box stacked over another keeps it (its filter,
    // installed last, runs first).
    m_waiting->raise();
    m_waiting->activateWindow();
    return true;
}

QString answerWord(MessageAnswer answer)
{
    switch (answer)
    {
    case MessageAnswer::Yes:
        return QStringLiteral("Yes");
    case MessageAnswer::No:
        return QStringLiteral("No");
    case MessageAnswer::Closed:
        break;
    }
    return {};
}

MessageAnswer ShowMessage(const QString &messageText, QWidget *owner, bool singleButton, const QString &yesCaption,
                          const QString &noCaption, int countdownSeconds)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    QPointer<MessageDialog> dialog = new MessageDialog(ownerWindow);
    dialog->setMessage(messageText);
    if (singleButton)
        dialog->setSingleButton();
    if (!yesCaption.isEmpty())
        dialog->setYesCaption(yesCaption);
    if (!noCaption.isEmpty())
        dialog->setNoCaption(noCaption);

    // Placed and the owner disabled before the box is shown, so it never
    // appears elsewhere first and its focus is not lost to the disabling. Kept
    // on the screen: an owner near its edge would put the buttons out of reach.
    placeWindow(dialog, ownerWindow ? ownerWindow->frameGeometry() : QRect(),
                ownerWindow ? ownerWindow->screen() : nullptr);

    const bool disablesOwner = ownerWindow && ownerWindow->isEnabled();
    // Disabling the owner takes the focus from its control, and on coming
    // back Qt would give it to the first control of the chain (Minimise,
    // where the next Enter minimises, and typing goes nowhere): it returns
    // to the control that had it, as on the system the design comes from.
    const QPointer<QWidget> ownerFocus = disablesOwner ? ownerWindow->focusWidget() : nullptr;
    if (disablesOwner)
        ownerWindow->setEnabled(false);
    // A child window follows its parent's state; the box itself stays usable.
    dialog->setEnabled(true);
    if (ownerWindow)
        new ActivationPassedOn(ownerWindow, dialog);
    dialog->show();
    dialog->activateWindow();

    QTimer countdown;
    int secondsLeft = countdownSeconds;
    const auto showSecondsLeft = [&] {
        dialog->setMessage(messageText + QStringLiteral("\nTrying again in %1 s").arg(secondsLeft));
    };
    if (countdownSeconds > 0)
    {
        showSecondsLeft();
        countdown.setInterval(1000);
        QObject::connect(&countdown, &QTimer::timeout, dialog, [&] {
            if (--secondsLeft > 0)
                return showSecondsLeft();
            countdown.stop();
            if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("cmdYes")))
                yes->click();
        });
        countdown.start();
    }

    QEventLoop wait;
    QObject::connect(dialog, &MessageDialog::hidden, &wait, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    if (dialog->isVisible())
        wait.exec();

    const QString word = dialog ? dialog->Response() : QString();
    const MessageAnswer answer = word == u"Yes"  ? MessageAnswer::Yes
                                 : word == u"No" ? MessageAnswer::No
                                                 : MessageAnswer::Closed;
    if (disablesOwner && ownerWindow)
    {
        ownerWindow->setEnabled(true);
        if (ownerFocus && ownerFocus->window() == ownerWindow && ownerFocus->isVisible() && ownerFocus->isEnabled())
            ownerFocus->setFocus(Qt::OtherFocusReason);
        ownerWindow->activateWindow();
    }
    delete dialog.data();
    return answer;
}

void showWaitPointer(QWidget *busy)
{
    busy->setCursor(Qt::WaitCursor);
}

void restoreWaitPointer(QWidget *busy)
{
    busy->unsetCursor();
}
