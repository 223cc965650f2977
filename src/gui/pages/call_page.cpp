#include "gui/pages/call_page.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QValidator>
#include <algorithm>

#include "core/account/last_call_detail.h"
#include "core/audio/mixer.h"
#include "core/state/program_state.h"
#include "core/telephony/telephony.h"
#include "gui/chrome/keyboard_access.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/face_button.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"
#include "gui/incoming_call/incoming_call_window.h"

using PageWidgets::plainLabel;

namespace
{
    // Listed row by row: index i stands in column i % 3 and row i / 3 of the two twip tables
    // below. Index 10, the '0', gives column 1 and row 3, so left 1815 and top 4515.
    constexpr char padKeys[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'};
    constexpr int padLeft[3] = {255, 1815, 3375};
    constexpr int padTop[4] = {1545, 2535, 3525, 4515};

    // What the number field takes in by other ways than its keys, which the
    // page's key rules decide: a paste from the selection (the middle
    // button), the field's menu or a drop brings only digits, "*" and "#",
    // or nothing, as Ctrl+V does.
    class DialTextValidator final : public QValidator
    {
    public:
        using QValidator::QValidator;
        State validate(QString &input, int &) const override
        {
            return std::all_of(input.cbegin(), input.cend(), isDialKey) ? Acceptable : Invalid;
        }
    };
}

CallPage::CallPage(ProgramState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    PageWidgets::preparePage(this, 0);
    // The parts must exist before the key filter goes on, since eventFilter compares against
    // m_number and the key handlers write into it.
    buildPanel();
    buildNumberField();
    buildPad();
    buildButtons();
    buildSliders();
    // The page sees every key of its window before the controls do (the
    // filter sits on the application, so each key comes here once).
    qApp->installEventFilter(this);
}

CallPage::~CallPage()
{
    // Not a child: it goes with the page.
    delete m_incoming;
}

// Null while there is no telephony, so callers test the result before they use it.
DialActions *CallPage::dial() const
{
    return m_telephony ? &m_telephony->dial : nullptr;
}

void CallPage::buildPanel()
{
    m_status = plainLabel(QString(), this, 255, 60, 6400, 255);
    m_status->setObjectName(QStringLiteral("lblmsg"));

    const QFont panelFont = formFont(8.25, true);
    m_destName = plainLabel(QString(), this, 255, 360, 3615, 225);
    m_destName->setObjectName(QStringLiteral("lblDestName"));
    m_rate = plainLabel(QString(), this, 255, 600, 3975, 255);
    m_rate->setObjectName(QStringLiteral("lblRate"));
    m_duration = plainLabel(QString(), this, 255, 840, 2000, 255);
    m_duration->setObjectName(QStringLiteral("lblDuration"));
    // Kept hidden: the last call's detail takes its cost caption from here.
    m_callCharges = plainLabel(QString(), this, 2800, 600, 1455, 375);
    m_callCharges->setObjectName(QStringLiteral("lblCallcharges"));
    m_callCharges->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_callTime = plainLabel(QStringLiteral("Call Time"), this, 255, 825, 2775, 255);
    m_callTime->setObjectName(QStringLiteral("lblCallTime"));
    for (QLabel *label : {m_destName, m_rate, m_duration, m_callCharges, m_callTime})
    {
        label->setFont(panelFont);
        label->hide();
    }

    // Over the panel, transparent, so the status line above stays whole.
    m_lastCallBox = new QFrame(this);
    m_lastCallBox->setObjectName(QStringLiteral("fraLastcallDetail"));
    m_lastCallBox->setGeometry(Twips::toPixels(255, 240, 4575, 855));
    m_lastCallHeader = plainLabel(QStringLiteral("Last Call Detail"), m_lastCallBox, 0, 0, 3500, 265);
    m_lastCallHeader->setObjectName(QStringLiteral("lblLastCallDetailHeader"));
    m_lastCallHeader->setFont(formFont(9, true));
    m_lastCallCost = plainLabel(QStringLiteral("Cost"), m_lastCallBox, 0, 205, 1695, 255);
    m_lastCallCost->setObjectName(QStringLiteral("lblLastCallCost"));
    m_lastCallDestination = plainLabel(QStringLiteral("Destination"), m_lastCallBox, 0, 405, 4095, 255);
    m_lastCallDestination->setObjectName(QStringLiteral("lblLastcallDestination"));
    m_lastCallDuration = plainLabel(QStringLiteral("Duraton"), m_lastCallBox, 0, 600, 2895, 255);
    m_lastCallDuration->setObjectName(QStringLiteral("lblLastcallDuration"));
    for (QLabel *line : {m_lastCallCost, m_lastCallDestination, m_lastCallDuration})
        line->setFont(panelFont);
    m_lastCallBox->hide();

    m_wait = new QLabel(this);
    m_wait->setObjectName(QStringLiteral("QProGIF1"));
    m_wait->setGeometry(Twips::toPixels(5760, 420, 495, 495));
    m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    // Every call starts it again: its twelve small frames are decoded once
    // (about 40 KB), not on every call and every turn.
    m_waitMovie->setCacheMode(QMovie::CacheAll);
    m_wait->setMovie(m_waitMovie);
    m_wait->hide();
}

void CallPage::buildNumberField()
{
    m_number = new QLineEdit(this);
    m_number->setObjectName(QStringLiteral("cmbPhoneNo"));
    m_number->setAccessibleName(QStringLiteral("Number to call"));
    m_number->setGeometry(Twips::toPixels(360, 1140, 3900, 320));
    m_number->setMaxLength(50);
    m_number->setValidator(new DialTextValidator(m_number));
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setFrame(false);
    // Without a frame the field fills all of itself with its base colour, so
    // its cursor's blink repaints the field alone, not the page behind it.
    QPalette numberColours = m_number->palette();
    numberColours.setColor(QPalette::Base, QColor(191, 191, 191));
    numberColours.setColor(QPalette::Text, Qt::black);
    m_number->setPalette(numberColours);
    m_number->setAttribute(Qt::WA_OpaquePaintEvent);
    m_number->setFont(formFont(12, true));
    connect(m_number, &QLineEdit::textChanged, this, &CallPage::numberTextChanged);

    m_deleteKey = new QPushButton(QStringLiteral("\u232B"), this);
    m_deleteKey->setObjectName(QStringLiteral("Picture14"));
    m_deleteKey->setAccessibleName(QStringLiteral("Delete"));
    m_deleteKey->setGeometry(Twips::toPixels(4450, 1080, 410, 410));
    m_deleteKey->setFocusPolicy(Qt::NoFocus);
    connect(m_deleteKey, &QPushButton::clicked, this, &CallPage::deleteKeyReleased);
}

void CallPage::buildPad()
{
    const FaceButton::Look keyLook{QColor(214, 234, 214), QColor(0, 128, 0), QColor(0, 90, 0), Qt::white,
                                   QColor(150, 190, 150), 6};
    QFont keyFont = font();
    keyFont.setPixelSize(18);
    keyFont.setBold(true);
    for (int i = 0; i < 12; ++i)
    {
        const QChar key = QChar::fromLatin1(padKeys[i]);
        auto *button = new FaceButton(QString(key), keyLook, this);
        button->setObjectName(QStringLiteral("PadKey%1").arg(key));
        button->setGeometry(Twips::toPixels(padLeft[i % 3], padTop[i / 3], i % 3 == 2 ? 1560 : 1575, 975)
                                .adjusted(2, 2, -2, -2));
        button->setFont(keyFont);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, key] { padKeyReleased(key); });
        m_padKeys[size_t(i)] = button;
    }
}

void CallPage::buildButtons()
{
    QFont captionFont = font();
    captionFont.setBold(true);
    m_dialButton = new FaceButton(QStringLiteral("Dial"),
                                  {QColor(0, 150, 0), QColor(0, 100, 0), Qt::white, Qt::white, QColor(), 8}, this);
    m_dialButton->setObjectName(QStringLiteral("Picture6"));
    m_dialButton->setToolTip(QStringLiteral("Dial"));
    m_dialButton->setGeometry(Twips::toPixels(5170, 4500, 1490, 965));
    m_dialButton->setFont(captionFont);
    m_dialButton->setFocusPolicy(Qt::NoFocus);
    connect(m_dialButton, &QPushButton::clicked, this, [this] {
        if (!dial() || !dial()->dialPressed())
            return;
        m_number->setFocus();
    });
    m_hangupButton = new FaceButton(QStringLiteral("Hang up"),
                                    {QColor(192, 0, 0), QColor(128, 0, 0), Qt::white, Qt::white, QColor(), 8}, this);
    m_hangupButton->setObjectName(QStringLiteral("Picture13"));
    m_hangupButton->setToolTip(QStringLiteral("Hang up"));
    m_hangupButton->setGeometry(Twips::toPixels(5170, 4500, 1490, 965));
    m_hangupButton->setFont(captionFont);
    m_hangupButton->setFocusPolicy(Qt::NoFocus);
    m_hangupButton->hide();
    connect(m_hangupButton, &QPushButton::clicked, this, [this] {
        if (dial())
            dial()->hangUpPressed();
        playCue(QStringLiteral("Hangup.wav"));
        m_number->setFocus();
    });
}

void CallPage::buildSliders()
{
    // Each with the wizard's picture beside it, so it tells what it sets.
    const QRect sliderPlaces[2] = {{255, 5545, 1640, 225}, {3000, 5545, 1640, 195}};
    const int pictureLefts[2] = {15, 2745};
    // Index 0 is the speaker and 1 the microphone, here, in m_sliders and in what levelSliderMoved
    // is given. The rectangles hold twips, not pixels.
    for (int index = 0; index < 2; ++index)
    {
        const QRect &place = sliderPlaces[index];
        QSlider *slider = PageWidgets::levelSlider(index, this, place.x(), place.y(), place.width(), place.height());
        QLabel *picture = PageWidgets::levelPicture(index, this, pictureLefts[index], 5520, 240, 240);
        picture->setObjectName(index == 0 ? QStringLiteral("picSpeakerLevel") : QStringLiteral("picMicLevel"));
        // A change sets the level and the mixer, whoever moved the slider.
        connect(slider, &QSlider::valueChanged, this,
                [this, index](int position) { levelSliderMoved(m_mixer, m_state.settings, index, position); });
        m_sliders[size_t(index)] = slider;
    }
}

void CallPage::SetSliderLevels()
{
    // With the signals blocked, setting the positions does not run levelSliderMoved, so showing
    // the stored levels neither writes them back nor touches the mixer.
    const QSignalBlocker speaker(m_sliders[0]);
    const QSignalBlocker microphone(m_sliders[1]);
    m_sliders[0]->setValue(m_state.settings.SpkLevel);
    m_sliders[1]->setValue(m_state.settings.MicLevel);
}

bool CallPage::eventFilter(QObject *watched, QEvent *event)
{
    // The second click of a double-click lands on the button that took the
    // first one's place: it hung up the call just placed (billed once
    // connected) or dialled again the one just ended. It is no press.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == m_dialButton || watched == m_hangupButton))
        return true;
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == window() && takesInput(watched))
    {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_number)
            return numberFieldKey(key);
        // A tab or shortcut reached by the keyboard takes its own keys.
        if (Pressable::of(watched))
            return false;
        if (isVisible() && QApplication::focusWidget() != m_number)
            return pageKey(key);
    }
    return QWidget::eventFilter(watched, event);
}

// The full text as it was set, while the label may hold a shortened one.
QString CallPage::statusText() const
{
    return m_statusText;
}

void CallPage::setStatus(const QString &text)
{
    m_statusText = text;
    m_status->setText(fittedStatus(text));
    m_status->setToolTip(m_status->text() == text ? QString() : text);
    emit statusShown(text);
}

QString CallPage::fittedStatus(const QString &text)
{
    // A text longer than the line ("Connected to: " and a long number) ends
    // in "..." instead of being cut through a character. The line shows the
    // same few texts call after call, and shortening one lays it out whole:
    // each is measured once for the line as it is.
    const std::tuple<int, QFont, int> line{m_status->width(), m_status->font(), m_status->logicalDpiY()};
    if (line != m_fittedFor || m_fitted.size() >= maxFittedTexts)
    {
        m_fitted.clear();
        m_fittedFor = line;
    }
    const auto known = m_fitted.constFind(text);
    if (known != m_fitted.cend())
        return *known;
    return *m_fitted.insert(text, m_status->fontMetrics().elidedText(text, Qt::ElideRight, m_status->width()));
}

QString CallPage::numberFieldText() const
{
    return m_number->text();
}

void CallPage::showDialButton()
{
    m_hangupButton->hide();
    m_dialButton->show();
}

void CallPage::showHangupButton()
{
    // Shown at the next paint, with the dial's other changes: nothing after
    // the dial waits, so that paint follows as soon as the key is handled.
    m_dialButton->hide();
    m_hangupButton->show();
}

void CallPage::setWaitAnimationVisible(bool visible)
{
    m_wait->setVisible(visible);
    if (visible)
        m_waitMovie->start();
    else
        m_waitMovie->stop();
}

void CallPage::showCallDuration(const QString &text)
{
    m_duration->setText(text);
}

void CallPage::showCallInfo(CallDirection direction)
{
    hideLastCallDetail();
    m_duration->setText(QStringLiteral("00:00:00"));
    m_duration->show();
    if (direction == CallDirection::Outgoing)
    {
        // Uses what setRateTexts stored last, so the lookup has to be handed over before this
        // runs; a later one does not change labels already shown.
        m_destName->setText(QStringLiteral("Country: ") + m_lookedUpDestination);
        m_rate->setText(QStringLiteral("Rate Per Minute: ") + m_lookedUpRate);
    }
    else
    {
        m_destName->setText(QStringLiteral("Incoming Call"));
        m_rate->setText(QStringLiteral("Rate Per Minute: N/A"));
    }
    m_destName->show();
    m_rate->show();
    m_callCharges->hide();
    m_callTime->hide();
}

// Hides the labels but keeps their texts, which showLastCallDetail may still read afterwards.
void CallPage::hideCallInfo()
{
    for (QLabel *label : {m_duration, m_destName, m_rate, m_callCharges, m_callTime})
        label->hide();
}

void CallPage::resetCallInfo()
{
    hideLastCallDetail();
    m_duration->setText(QStringLiteral("00:00:00"));
    m_destName->setText(QStringLiteral("Country: ..."));
    m_rate->setText(QStringLiteral("Rate per minute: ..."));
    for (QLabel *label : {m_duration, m_destName, m_rate})
        label->show();
    m_callCharges->hide();
    m_callTime->hide();
}

void CallPage::hideLastCallDetail()
{
    m_lastCallBox->hide();
}

void CallPage::showLastCallDetail(const LastCallDetail &detail)
{
    hideCallInfo();
    m_lastCallHeader->setText(detail.header());
    const bool fetched = detail.fetched();
    if (fetched)
    {
        // The panel's cost and destination captions take what came, and the
        // box copies them: what did not come stays as the panel left it.
        if (detail.sDuration)
            m_lastCallDuration->setText(LastCallDetail::durationCaption(*detail.sDuration));
        if (detail.sCost)
            m_callCharges->setText(LastCallDetail::costCaption(*detail.sCost));
        if (detail.sDestination)
            m_destName->setText(LastCallDetail::destinationCaption(*detail.sDestination));
        // After an outgoing call whose detail brought a cost but no destination, the cost line is
        // new while the destination line repeats the "Country: " text from showCallInfo.
        m_lastCallCost->setText(m_callCharges->text());
        m_lastCallDestination->setText(m_destName->text());
    }
    // A detail that was not fetched leaves the header alone in the box.
    for (QLabel *line : {m_lastCallCost, m_lastCallDestination, m_lastCallDuration})
        line->setVisible(fetched);
    m_lastCallBox->show();
}

QString CallPage::lastCallText() const
{
    // isVisible also takes the parents into account, so the result is empty while the page itself
    // is hidden.
    if (!m_lastCallBox->isVisible())
        return {};
    QStringList lines{m_lastCallHeader->text()};
    for (const QLabel *line : {m_lastCallCost, m_lastCallDestination, m_lastCallDuration})
    {
        if (line->isVisibleTo(m_lastCallBox))
            lines << line->text();
    }
    return lines.join(u'\n');
}

// Gives the text even when the label is hidden; durationText gives an empty string then.
QString CallPage::callDurationText() const
{
    return m_duration->text();
}

// The page has no balance label of its own and passes the text on to whoever listens.
void CallPage::setBalanceText(const QString &text)
{
    emit balanceChanged(text);
}

void CallPage::showNotice(const QString &text)
{
    ShowMessage(text, window(), true, QStringLiteral("Ok"));
}

void CallPage::focusNumberField()
{
    m_number->setFocus();
}

// Only remembers the texts; the labels take them at the next showCallInfo for an outgoing call.
void CallPage::setRateTexts(const QString &destination, const QString &rate)
{
    m_lookedUpDestination = destination;
    m_lookedUpRate = rate;
}

QString CallPage::durationText() const
{
    return m_duration->isVisible() ? m_duration->text() : QString();
}

QString CallPage::destinationText() const
{
    return m_destName->text();
}

QString CallPage::rateText() const
{
    return m_rate->text();
}

void CallPage::playCue(const QString &fileName)
{
    // Without a player set, cues are silently skipped.
    if (m_playCue)
        m_playCue(fileName);
}

void CallPage::restoreWindow()
{
    QWidget *frame = window();
    // A maximized window also goes back to its normal size; one that is already normal is left
    // untouched.
    if (frame->isMinimized() || frame->isMaximized())
        frame->showNormal();
}

void CallPage::showIncomingCallWindow()
{
    if (!m_telephony)
        return;
    // A window of its own, not the main window's child: the main window may be
    // disabled (the audio wizard is open) and the call must still be answerable.
    auto *incoming = new IncomingCallWindow(m_state, m_telephony->machine.incomingCall(), nullptr);
    // Closing the window deletes it, so the destructor and closeIncomingCallWindow depend on
    // m_incoming reading null from then on.
    incoming->setAttribute(Qt::WA_DeleteOnClose);
    m_incoming = incoming;
    // After the event's handling has returned; a caller who gave up in the
    // meantime closes (and deletes) the window first, and it never shows.
    QMetaObject::invokeMethod(incoming, &IncomingCallWindow::present, Qt::QueuedConnection);
}

IncomingCallWindow *CallPage::incomingCallWindow() const
{
    return m_incoming;
}

void CallPage::closeIncomingCallWindow()
{
    if (m_incoming)
        m_incoming->close();
}

void CallPage::showLoggedIn(const QString &userId)
{
    setStatus(QStringLiteral("Ready..."));
    emit loggedIn(userId);
    // Comes after the signal, so the number field has the last word on the focus whatever the
    // listeners did.
    m_number->setFocus();
}

QPushButton *CallPage::padKey(QChar key) const
{
    for (int i = 0; i < 12; ++i)
    {
        if (QChar::fromLatin1(padKeys[i]) == key)
            return m_padKeys[size_t(i)];
    }
    // The character is not one of the twelve on the pad.
    return nullptr;
}

void CallPage::padKeyReleased(QChar key)
{
    // Stands before the registration test, so a tone for a running call goes out even if the
    // registration has been lost; the cue and the digit in the field need it.
    if (dial() && dial()->dtmfRuleHolds())
        dial()->SendDtmf(QString(key));
    if (!m_state.sip.bRegistered)
        return;
    playCue(toneFileFor(key));
    // Appends at the end wherever the cursor is, and never replaces a selection: with "123"
    // selected, '4' gives "1234".
    m_number->setText(m_number->text() + key);
    m_number->setCursorPosition(int(m_number->text().size()));
    m_number->setFocus();
}

void CallPage::deleteKeyReleased()
{
    const QString text = m_number->text();
    // Clears when everything is selected. An empty field also lands here, as 0 equals 0, and
    // clearing it changes nothing. With only a part selected, the last character goes, not the
    // selection.
    if (m_number->selectedText().size() == text.size())
        m_number->clear();
    else if (!text.isEmpty())
    {
        m_number->setText(text.left(text.size() - 1));
        m_number->setCursorPosition(int(m_number->text().size()));
    }
    m_number->setFocus();
}

namespace
{
    // Keys that type no character where the rule comes from, though X11 gives
    // Delete the text 0x7F and Tab a tab: they edit or move the focus.
    bool typesNoCharacter(const QKeyEvent *event)
    {
        return event->key() == Qt::Key_Delete || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    }
}

bool CallPage::numberFieldKey(QKeyEvent *event)
{
    if (typesNoCharacter(event))
        return false;
    if (event->matches(QKeySequence::SelectAll))
    {
        m_number->selectAll();
        return true;
    }
    QChar key;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        key = QChar(13);
    else if (event->key() == Qt::Key_Escape)
        key = QChar(27);
    else if (event->key() == Qt::Key_Backspace)
        key = QChar(8);
    else if (!event->text().isEmpty())
        key = event->text().front();
    else
        return false; // arrows, Home, End: the field's own
    const NumberKeyAction action = numberKeyAction(key, m_state.call.bLineBusy, dial() && dial()->dtmfRuleHolds(),
                                                   event->isAutoRepeat());
    if (action.notice)
    {
        refuseKey();
        return true;
    }
    if (action.sendDtmf && dial())
        dial()->SendDtmf(QString(key));
    finishKey(action);
    return action.discard;
}

void CallPage::refuseKey()
{
    // The message comes first and the focus after it, so typing can go on in the field once it is
    // dismissed.
    showNotice(QStringLiteral("Numbers 0 to 9 only, please!"));
    m_number->setCursorPosition(int(m_number->text().size()));
    m_number->setFocus();
}

void CallPage::finishKey(const NumberKeyAction &action)
{
    // Hanging up comes before dialling and the cue comes last; the cue plays even without
    // telephony.
    if (action.hangUp && dial())
        dial()->Click_Hangup();
    if (action.dial && dial())
        dial()->click_call();
    if (!action.toneFile.isEmpty())
        playCue(action.toneFile);
}

bool CallPage::pageKey(QKeyEvent *event)
{
    if (typesNoCharacter(event))
        return false;
    if (event->text().isEmpty() && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter
        && event->key() != Qt::Key_Escape)
        return false;
    QChar key = event->text().isEmpty() ? QChar(event->key() == Qt::Key_Escape ? 27 : 13) : event->text().front();
    const NumberKeyAction action = numberKeyAction(key, m_state.call.bLineBusy, dial() && dial()->dtmfRuleHolds(),
                                                   event->isAutoRepeat());
    if (action.notice)
    {
        refuseKey();
        return true;
    }
    if (!action.toneFile.isEmpty())
    {
        m_number->setText(m_number->text() + key);
        m_number->setCursorPosition(int(m_number->text().size()));
        m_number->setFocus();
        if (action.sendDtmf && dial())
            dial()->SendDtmf(QString(key));
    }
    finishKey(action);
    return true;
}

void CallPage::numberTextChanged(const QString &text)
{
    // Runs on every change of the text, so a switch is recognised as soon as the field holds it,
    // without Enter.
    const LoggingSwitch change = checkLoggingSwitch(text, m_state.settings.Debug);
    // The waits block the window for their length, as they always have.
    auto beeps = [](int count, int waitMs) {
        for (int i = 0; i < count; ++i)
        {
            // The pause comes before each beep and so separates them: two beeps take about 400 ms
            // and three about 600 ms.
            QThread::msleep(ulong(waitMs));
            QApplication::beep();
        }
    };
    switch (change)
    {
    case LoggingSwitch::Nothing:
        break;
    case LoggingSwitch::Beep:
        beeps(1, 100);
        break;
    case LoggingSwitch::TurnedOn:
    case LoggingSwitch::TurnedOff:
        // The engine is told before the beeps start, so it does not have to wait for them.
        if (m_telephony)
            m_telephony->walk.SetEngineDebug();
        beeps(change == LoggingSwitch::TurnedOn ? 2 : 3, 200);
        break;
    }
}
