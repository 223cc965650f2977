#include "gui/incoming_call/incoming_call_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>

#include "core/state/program_state.h"
#include "core/telephony/incoming_call.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"

IncomingCallWindow::IncomingCallWindow(const ProgramState &state, IncomingCall &call, QWidget *owner)
    // Above other windows: a call must never ring behind them.
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_call(call)
{
    setObjectName(QStringLiteral("frmIncoming"));
    setWindowTitle(QStringLiteral("Incoming Call"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(Twips::toPixels(4935), Twips::toPixels(2085));
    auto *chrome = new WindowChrome(this);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setGeometry(Twips::toPixels(120, 120, 1335, 560));
    logo->setPixmap(ChromePictures::brandLogo(logo->size()));
    chrome->addDragSurface(this);
    chrome->addDragSurface(logo);

    m_caller = new QLabel(this);
    m_caller->setObjectName(QStringLiteral("lblIncomingCall"));
    m_caller->setGeometry(Twips::toPixels(240, 960, 4520, 375));
    m_caller->setAlignment(Qt::AlignCenter);
    m_caller->setTextFormat(Qt::PlainText);
    QFont bold = m_caller->font();
    bold.setBold(true);
    m_caller->setFont(bold);
    // A caller id of any length fits: its end gives way to "...".
    m_caller->setText(m_caller->fontMetrics().elidedText(QStringLiteral("Incoming Call From ") + state.call.sCallerId,
                                                         Qt::ElideRight, m_caller->width()));

    auto *acceptButton = new QPushButton(QStringLiteral("Accept"), this);
    acceptButton->setObjectName(QStringLiteral("picAccept"));
    acceptButton->setGeometry(Twips::toPixels(1180, 1560, 1130, 410));
    // The focused button wears a thick dark frame the person can see at a glance.
    const QString look = QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold;"
                                        " border: 2px solid %1; }"
                                        " QPushButton:focus { border: 3px solid black; }"
                                        " QPushButton:pressed { background: %2; }");
    acceptButton->setStyleSheet(look.arg(QStringLiteral("rgb(0,128,0)"), QStringLiteral("rgb(0,90,0)")));
    connect(acceptButton, &QPushButton::clicked, this, &IncomingCallWindow::accept);
    auto *rejectButton = new QPushButton(QStringLiteral("Reject"), this);
    rejectButton->setObjectName(QStringLiteral("picReject"));
    rejectButton->setGeometry(Twips::toPixels(2700, 1560, 1130, 410));
    rejectButton->setStyleSheet(look.arg(QStringLiteral("rgb(192,0,0)"), QStringLiteral("rgb(140,0,0)")));
    connect(rejectButton, &QPushButton::clicked, this, &IncomingCallWindow::reject);
    m_accept = acceptButton;
    m_reject = rejectButton;
    setFocusProxy(acceptButton);
}

QString IncomingCallWindow::callerText() const
{
    return m_caller->text();
}

void IncomingCallWindow::present()
{
    // Centred on the screen, wherever the main window stands.
    if (const QScreen *shownOn = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        placeWindow(this, {}, shownOn);
    // Modal to input only: no loop of its own, so nothing waits on it.
    show();
    raise();
    activateWindow();
    m_accept->setFocus();
    // The taskbar and the window manager mark it until the person looks.
    QApplication::alert(this);
}

void IncomingCallWindow::keyPressEvent(QKeyEvent *event)
{
    // Enter presses the focused button (Accept unless Tab moved on, as in any
    // dialog); Escape refuses.
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_reject->hasFocus())
            reject();
        else
            accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void IncomingCallWindow::accept()
{
    m_call.accept();
}

void IncomingCallWindow::reject()
{
    m_call.reject();
}

void IncomingCallWindow::closeEvent(QCloseEvent *event)
{
    // The window manager's close (Alt+F4, a taskbar's Close) turns the call
    // away as Reject does: nothing else could answer it any more, and the
    // line stayed busy, the caller ringing on, until they gave up. Closed by
    // the program (it ends): nothing rings on.
    if (event->spontaneous())
        m_call.reject();
    else
        m_call.stop();
    event->accept();
}
