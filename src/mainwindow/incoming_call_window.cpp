/*
 * Rings for an incoming call and passes the user's decision to the engine. present() starts two
 * repeating timers, one for the ring cue and one that counts seconds; accept(), reject() or the
 * fifteenth tick of tickPrompt() then stops both and closes the window. All three act on the call
 * handle in the shared ProgramState. A close from elsewhere stops the timers without telling the
 * engine anything.
 */
#include "mainwindow/incoming_call_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "core/program_state.h"
#include "telephony/voice_engine.h"
#include "ui/window_chrome.h"

// The caption is made once, here, so the caller id must be in the state before the window is
// built. State and engine are held by reference and must outlive the window.
IncomingCallWindow::IncomingCallWindow(ProgramState &state, VoiceEngine &engine, QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
    , m_state(state)
    , m_engine(engine)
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
    // Plain text shows any markup in a caller id as it stands.
    m_caller->setTextFormat(Qt::PlainText);
    QFont bold = m_caller->font();
    bold.setBold(true);
    // The bold font must be set before the text is shortened, because the width is measured with
    // the label's own font.
    m_caller->setFont(bold);
    // A caller id of any length fits: its end gives way to "...".
    m_caller->setText(m_caller->fontMetrics().elidedText(QStringLiteral("Incoming Call From ") + m_state.call.sCallerId,
                                                         Qt::ElideRight, m_caller->width()));

    auto *acceptButton = new QPushButton(QStringLiteral("Accept"), this);
    acceptButton->setObjectName(QStringLiteral("picAccept"));
    acceptButton->setGeometry(Twips::toPixels(1180, 1560, 1130, 410));
    acceptButton->setStyleSheet(QStringLiteral("background: rgb(0,128,0); color: white; font-weight: bold;"));
    connect(acceptButton, &QPushButton::clicked, this, &IncomingCallWindow::accept);
    auto *rejectButton = new QPushButton(QStringLiteral("Reject"), this);
    rejectButton->setObjectName(QStringLiteral("picReject"));
    rejectButton->setGeometry(Twips::toPixels(2700, 1560, 1130, 410));
    rejectButton->setStyleSheet(QStringLiteral("background: rgb(192,0,0); color: white; font-weight: bold;"));
    connect(rejectButton, &QPushButton::clicked, this, &IncomingCallWindow::reject);

    // A QTimer first fires after its interval, so the first ring comes 1.5 s after present().
    m_sound.setInterval(ringIntervalMs);
    connect(&m_sound, &QTimer::timeout, this, [this] {
        if (m_play)
            m_play(QStringLiteral("ringing.wav"));
    });
    m_prompt.setInterval(1000);
    connect(&m_prompt, &QTimer::timeout, this, &IncomingCallWindow::tickPrompt);
}

QString IncomingCallWindow::callerText() const
{
    return m_caller->text();
}

void IncomingCallWindow::present()
{
    m_ticks = 0;
    m_sound.start();
    m_prompt.start();
    // Modal to input only: no loop of its own, so nothing waits on it.
    show();
    raise();
    activateWindow();
}

void IncomingCallWindow::stopTimers()
{
    m_sound.stop();
    m_prompt.stop();
}

void IncomingCallWindow::tickPrompt()
{
    // Ticks 1 to 14 return here; the fifteenth, about 15 s after present(), refuses the call.
    if (++m_ticks < missedAfterSeconds)
        return;
    stopTimers();
    m_state.call.bIncoming = false;
    m_engine.sipxCallReject(m_state.call.hCall, 403, QString());
    m_state.log.WriteLog(QStringLiteral("Missed Call From - ") + m_state.call.sCallerId);
    close();
}

void IncomingCallWindow::accept()
{
    m_sound.stop();
    m_engine.sipxCallAnswer(m_state.call.hCall);
    if (m_accepted)
        m_accepted();
    stopTimers();
    close();
}

void IncomingCallWindow::reject()
{
    m_sound.stop();
    m_state.call.bIncoming = false;
    m_engine.sipxCallReject(m_state.call.hCall, 403, QString());
    stopTimers();
    close();
}

void IncomingCallWindow::closeEvent(QCloseEvent *event)
{
    // Needed when the main window closes this one, since that way passes through none of the three
    // endings above.
    stopTimers();
    event->accept();
}
