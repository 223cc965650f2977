/*
 * Builds the dialer's main window and turns its clicks, keys and timers into calls on the dial
 * object and on hooks, which may be unset. The constructor makes the header, shortcuts, tabs and
 * pages, fits the label texts and shows page 0. An event filter on the whole application takes
 * keys and tab clicks; NumberFieldKey() decides what a key means and the methods here carry it
 * out. Line state, settings and log are shared through ProgramState. Leaving runs from askToExit()
 * through finishExit() to closeEvent(), which saves the settings.
 */
#include "mainwindow/main_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QThread>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QApplication>

#include "audio/mixer.h"
#include "core/program_state.h"
#include "mainwindow/incoming_call_window.h"
#include "telephony/call_clock.h"
#include "mainwindow/tray_icon.h"
#include "ui/artwork.h"
#include "ui/message_dialog.h"
#include "ui/window_chrome.h"

namespace
{
    // The order fixes the tab numbers: caption i belongs to m_pages[i], and the shortcut table
    // below refers to the same numbers, so SMS is 2 and Add Funds is 4.
    const char *const tabCaptions[MainWindow::tabCount] = {"Make Call", "Contacts",     "SMS",     "History",
                                                            "Add Funds", "Call Options", "Settings"};

    // A shortcut's picture and caption, placed in twips of the window. The captions share one top,
    // width and height, which buildShortcuts() sets, so just their left edge is kept here.
    struct ShortcutPlace
    {
        Artwork::Shortcut picture;
        const char *caption;
        int left, top, width, height;
        int captionLeft;
        int tab; // -1: the audio wizard
    };
    // A row's position is also its index in m_shortcutImages and m_shortcutCaptions; eventFilter()
    // relies on this to find the tab for a click.
    constexpr ShortcutPlace shortcuts[5] = {
        {Artwork::Shortcut::DialPad, "Dial Pad", 720, 960, 435, 540, 600, 0},
        {Artwork::Shortcut::Sms, "SMS", 1900, 1060, 525, 375, 1780, 2},
        {Artwork::Shortcut::Contacts, "Contacts", 3000, 960, 555, 525, 2880, 1},
        {Artwork::Shortcut::Funds, "Add Funds", 4380, 980, 585, 495, 4260, 4},
        {Artwork::Shortcut::AudioWizard, "Audio Wizard", 5800, 960, 620, 495, 5680, -1},
    };

    QRect twips(int left, int top, int width, int height)
    {
        return Twips::toPixels(left, top, width, height);
    }

    QLabel *plainLabel(const QString &text, QWidget *parent, const QRect &geometry)
    {
        auto *label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(geometry);
        return label;
    }

    QLabel *disabledLink(const QString &text, QWidget *page, int left, int top)
    {
        QLabel *label = plainLabel(text, page, twips(left, top, 2800, 255));
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        label->setEnabled(false);
        return label;
    }

    void comingSoon(QFrame *page)
    {
        // The label is as wide as the page (6885 twips), so centring its text centres it on the
        // page.
        QLabel *label = plainLabel(QStringLiteral("Coming Soon"), page, twips(0, 300, 6885, 400));
        label->setAlignment(Qt::AlignCenter);
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSizeF(11.25);
        font.setBold(true);
        label->setFont(font);
    }
}

MainWindow::MainWindow(ProgramState &state)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_state(state)
{
    setObjectName(QStringLiteral("Ostrel1"));
    setWindowTitle(QStringLiteral("Kalimbara"));
    setWindowIcon(ChromePictures::programIcon());
    // Closing hides the window but leaves the object alive, so it can still be used by whoever
    // receives unloaded().
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    // The load sets the width; the height is the designed one.
    setFixedSize(Twips::toPixels(7275), Twips::toPixels(9030));

    // Made before the other child widgets, so it lies lowest in the stacking order and the later
    // ones are drawn over it.
    auto *background = new QLabel(this);
    background->setObjectName(QStringLiteral("Image1"));
    background->setGeometry(twips(15, 15, 7245, 9000));
    background->setPixmap(Artwork::background(background->size()));

    m_chrome = new WindowChrome(this);
    m_chrome->addDragSurface(this);
    m_chrome->addDragSurface(background);
    m_chrome->addCaptionPictures();
    connect(m_chrome, &WindowChrome::closePictureClicked, this, &MainWindow::askToExit);
    m_tray = new TrayIcon(*this, m_state.log, this);
    buildHeader();
    buildShortcuts();
    buildTabs();
    buildPages();
    // Has to come after buildPages(), which names the labels it looks up, and before the fitting
    // loop, because bold captions are wider.
    SetFormObjects();
    // The search goes through all levels of children. Labels that are still empty, such as the
    // status line, are passed over.
    for (QLabel *label : findChildren<QLabel *>())
    {
        if (!label->text().isEmpty())
            FitTextToWidth(label);
    }
    LayoutTabs();

    m_callTimer.setInterval(1000);
    connect(&m_callTimer, &QTimer::timeout, this, [this] {
        m_callTimer.setInterval(1000);
        ++m_state.call.intCallSeconds;
        // The label itself holds the clock: the next text is worked out from the one shown, so
        // setting it to "00:00:00" starts the count again.
        m_duration->setText(NextClockText(m_duration->text()));
    });
    // One shot for each startLastCallTimer(); the fetch itself is left to the hook.
    m_balanceTimer.setSingleShot(true);
    connect(&m_balanceTimer, &QTimer::timeout, this, [this] {
        if (m_fetchLastCall)
            m_fetchLastCall();
    });
    // Application filters run before an object's own, so a tab click consumed here does not come a
    // second time through the filter set on the label.
    qApp->installEventFilter(this);
    // Leaves one second between hiding the window in askToExit() and the shutdown in finishExit().
    m_exitTimer.setInterval(1000);
    m_exitTimer.setSingleShot(true);
    connect(&m_exitTimer, &QTimer::timeout, this, &MainWindow::finishExit);
    // The question is kept as a function that returns the chosen button's text, which askToExit()
    // compares with "Yes".
    m_askExit = [this] { return ShowMessage(QStringLiteral("Do you want to exit?"), this, false); };

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildHeader()
{
    // Starts empty; showLoggedIn() fills it in once the user id is known.
    m_welcome = plainLabel(QString(), this, twips(120, 120, 3255, 255));
    m_welcome->setObjectName(QStringLiteral("Label3"));
    plainLabel(QStringLiteral("Account Balance"), this, twips(3960, 120, 1935, 255))->setObjectName(QStringLiteral("Label4"));
    m_balance = plainLabel(QString(), this, twips(3960, 380, 2835, 300));
    m_balance->setObjectName(QStringLiteral("lblBalance"));
    QFont bold = m_balance->font();
    bold.setBold(true);
    m_balance->setFont(bold);

}

void MainWindow::buildShortcuts()
{
    for (int i = 0; i < 5; ++i)
    {
        const ShortcutPlace &place = shortcuts[i];
        auto *image = new QLabel(this);
        image->setGeometry(twips(place.left, place.top, place.width, place.height));
        image->setPixmap(Artwork::shortcutIcon(place.picture, image->size()));
        image->setCursor(Qt::PointingHandCursor);
        // Picture and caption are both plain labels, so their clicks are recognised in
        // eventFilter(), where either one opens the tab.
        image->installEventFilter(this);
        QLabel *caption = plainLabel(QString::fromLatin1(place.caption), this, twips(place.captionLeft, 1575, 1100, 255));
        caption->setAlignment(i == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
        caption->setCursor(Qt::PointingHandCursor);
        caption->installEventFilter(this);
        m_shortcutImages[size_t(i)] = image;
        m_shortcutCaptions[size_t(i)] = caption;
    }
}

void MainWindow::buildTabs()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    for (int i = 0; i < tabCount; ++i)
    {
        // Seven tabs of 1035 twips side by side: tab 3 starts at 15 + 3 * 1035 = 3120, and the
        // last ends at 7260, the right edge of the background picture.
        const QRect face = twips(15 + i * 1035, 1950, 1035, 270);
        m_faces[size_t(i)] = new QLabel(this);
        m_faces[size_t(i)]->setGeometry(face);
        m_faces[size_t(i)]->setPixmap(Artwork::tabFace(face.size(), false));
        // Both faces lie at the same place under the caption; SelectTab() shows one and hides the
        // other.
        m_selectedFaces[size_t(i)] = new QLabel(this);
        m_selectedFaces[size_t(i)]->setGeometry(face);
        m_selectedFaces[size_t(i)]->setPixmap(Artwork::tabFace(face.size(), true));
        QLabel *tab = plainLabel(QString::fromLatin1(tabCaptions[i]), this, twips(15 + i * 1035, 1960, 1035, 270));
        tab->setObjectName(QStringLiteral("lblTab%1").arg(i));
        tab->setAlignment(Qt::AlignCenter);
        tab->setFont(font);
        tab->setCursor(Qt::PointingHandCursor);
        tab->installEventFilter(this);
        m_tabs[size_t(i)] = tab;
    }
}

void MainWindow::buildPages()
{
    for (int i = 0; i < tabCount; ++i)
    {
        // The pages lie on top of one another. They get their place and size later, in
        // LayoutTabs(); what is put on them is placed relative to the page.
        auto *page = new QFrame(this);
        page->setObjectName(QStringLiteral("fraTab%1").arg(i));
        page->setFrameShape(QFrame::NoFrame);
        page->setAutoFillBackground(true);
        page->setPalette(QPalette(Qt::white));
        m_pages[size_t(i)] = page;
    }

    // Must run before any SelectTab(), which reads m_number, and creates the labels and buttons
    // that the status and call methods below work on.
    buildCallPage(m_pages[0]);
    QFrame *call = m_pages[0];

    const QRect sliderPlaces[2] = {twips(255, 5545, 1640, 225), twips(3000, 5545, 1640, 195)};
    for (int index = 0; index < 2; ++index)
    {
        auto *slider = new QSlider(Qt::Horizontal, call);
        slider->setObjectName(QStringLiteral("vcSLIDER1_%1").arg(index));
        slider->setRange(0, 100);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setGeometry(sliderPlaces[index]);
        // A change sets the level and the mixer, whoever moved the slider.
        connect(slider, &QSlider::valueChanged, this, [this, index](int position) {
            // With a mixer, the slider's index and position go to it; without one, the level is
            // written straight to the settings, index 0 for the speaker and 1 for the microphone.
            if (m_mixer)
                m_mixer->SliderChanged(index, position);
            else if (index == 0)
                m_state.settings.SpkLevel = qint16(position);
            else
                m_state.settings.MicLevel = qint16(position);
        });
        m_sliders[size_t(index)] = slider;
    }

    comingSoon(m_pages[1]);
    disabledLink(QStringLiteral("Add/Edit Contacts"), m_pages[1], 600, 1200);
    disabledLink(QStringLiteral("Add Edit Groups"), m_pages[1], 600, 1600);

    QFrame *sms = m_pages[2];
    comingSoon(sms);
    const QStringList smsLabels = {QStringLiteral("Select Contacts"), QStringLiteral("OR"),
                                   QStringLiteral("Phone  Number  you  wish to SMS:"),
                                   QStringLiteral("Message : 250 Characters remaining")};
    for (int i = 0; i < smsLabels.size(); ++i)
    {
        // Label i lies at 1000 + 700 * i twips, so label 2 comes at 2400, beside the number field
        // at 2360.
        QLabel *label = plainLabel(smsLabels[i], sms, twips(300, 1000 + i * 700, 3600, 255));
        // Numbered from 1, as SetFormObjects() looks the labels up by these names.
        label->setObjectName(QStringLiteral("lblSMS%1").arg(i + 1));
        label->setEnabled(false);
    }
    auto *contacts = new QComboBox(sms);
    contacts->setGeometry(twips(3960, 960, 2600, 330));
    auto *number = new QLineEdit(sms);
    number->setGeometry(twips(3960, 2360, 2600, 330));
    auto *message = new QPlainTextEdit(sms);
    message->setGeometry(twips(300, 3400, 6200, 1300));
    auto *send = new QPushButton(QStringLiteral("&Send Now"), sms);
    send->setGeometry(twips(5000, 4900, 1500, 400));
    for (QWidget *control : std::initializer_list<QWidget *>{contacts, number, message, send})
        control->setEnabled(false);

    disabledLink(QStringLiteral("Rate Look Up"), m_pages[3], 300, 5200);
    disabledLink(QStringLiteral("Minutes Remaining Look UP"), m_pages[3], 3300, 5200);
    disabledLink(QStringLiteral("Find Local Agent"), m_pages[4], 300, 5200);
    comingSoon(m_pages[5]);
    disabledLink(QStringLiteral("Mobile Dialer Link"), m_pages[5], 600, 1200);
    disabledLink(QStringLiteral("Account Pin"), m_pages[6], 300, 5200);
    disabledLink(QStringLiteral("My Info"), m_pages[6], 2600, 5200);
    disabledLink(QStringLiteral("Open Ticket"), m_pages[6], 4600, 5200);
}

void MainWindow::SetFormObjects()
{
    const QString green = QStringLiteral("color: rgb(0,128,0); font-weight: bold;");
    for (QLabel *caption : m_shortcutCaptions)
        caption->setStyleSheet(green);
    for (int i = 1; i <= 4; ++i)
    {
        // A name that is not found gives null and is skipped.
        if (auto *label = findChild<QLabel *>(QStringLiteral("lblSMS%1").arg(i)))
            label->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));
    }
}

void MainWindow::SetSliderLevels()
{
    // Without the blockers, setValue() would emit valueChanged and the handler from buildPages()
    // would pass the level just read back to the mixer or the settings. They last until the method
    // returns.
    const QSignalBlocker speaker(m_sliders[0]);
    const QSignalBlocker microphone(m_sliders[1]);
    m_sliders[0]->setValue(m_state.settings.SpkLevel);
    m_sliders[1]->setValue(m_state.settings.MicLevel);
}

void MainWindow::LayoutTabs()
{
    for (int i = 0; i < tabCount; ++i)
    {
        m_pages[size_t(i)]->setGeometry(twips(160, 2250, 6885, 5775));
        m_pages[size_t(i)]->setVisible(i == 0);
    }
    SelectTab(0);
}

void MainWindow::SelectTab(int index)
{
    // A number outside 0 to 6 changes nothing, so m_intCurrentTab stays a valid index.
    if (index < 0 || index >= tabCount)
        return;
    m_intCurrentTab = index;
    for (int i = 0; i < tabCount; ++i)
    {
        const bool selected = i == index;
        m_pages[size_t(i)]->setVisible(selected);
        m_selectedFaces[size_t(i)]->setVisible(selected);
        m_faces[size_t(i)]->setVisible(!selected);
        // Keeps the caption above whichever face is shown.
        m_tabs[size_t(i)]->raise();
    }
    // isVisible() is also false while the window itself is not yet shown, so the call made during
    // construction leaves the focus alone.
    if (index == 0 && m_number->isEnabled() && m_number->isVisible())
        m_number->setFocus();
}

void MainWindow::clickTab(int index)
{
    // Clicking the current tab does nothing. A shortcut calls SelectTab() directly instead, so
    // Dial Pad on the open call page still brings the focus back to the number field.
    if (index == m_intCurrentTab)
        return;
    SelectTab(index);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window sees every key of its own before its controls (the filter
    // sits on the application, so each key comes here once).
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this)
    {
        // The widget test above leaves out the QWindow behind this window, which Qt hands the key
        // first, and makes the cast to QWidget valid.
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_number)
            return numberFieldKey(key);
        // A key pressed while another control of the call page has the focus is still treated as
        // input for the number.
        if (m_pages[0]->isVisible() && QApplication::focusWidget() != m_number)
            return callPageKey(key);
        return false;
    }
    // This filter sees all events of the application, so all but left-button releases leave here.
    // The type is tested first because the cast holds for mouse events alone.
    if (event->type() != QEvent::MouseButtonRelease
        || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    for (int i = 0; i < tabCount; ++i)
    {
        if (watched == m_tabs[size_t(i)])
        {
            clickTab(i);
            return true;
        }
    }
    for (int i = 0; i < 5; ++i)
    {
        if (watched != m_shortcutImages[size_t(i)] && watched != m_shortcutCaptions[size_t(i)])
            continue;
        if (shortcuts[i].tab >= 0)
            SelectTab(shortcuts[i].tab);
        else
            ShowMessage(QStringLiteral("The audio tuning wizard is not available yet."), this, true,
                        QStringLiteral("Ok"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::askToExit()
{
    // Any answer other than "Yes" leaves the program running.
    if (m_askExit() != u"Yes")
        return;
    // The window and the tray icon go at once, while the slower work waits for the timer; bExiting
    // is set before that wait begins.
    hide();
    m_state.bExiting = true;
    m_tray->remove();
    m_exitTimer.start();
}

void MainWindow::finishExit()
{
    // The shutdown hook runs while the windows still exist; closing this one comes last, as that
    // saves the settings and emits unloaded().
    if (m_sipShutdown)
        m_sipShutdown();
    // Every other window goes with this one.
    for (QWidget *window : QApplication::topLevelWidgets())
    {
        if (window != this)
            window->close();
    }
    close();
}

void MainWindow::saveOnUnload()
{
    // A window can receive more than one close event; the flag keeps the settings and the stop
    // marker from being written again.
    if (m_unloadSaved)
        return;
    m_unloadSaved = true;
    const QString group = QStringLiteral("REGISTER_SETTINGS");
    m_state.store.WriteSetting(group, QStringLiteral("TIME_ZONE"), m_state.settings.TimeZone);
    m_state.store.WriteSetting(group, QStringLiteral("SPK_LEVEL"), QString::number(m_state.settings.SpkLevel));
    m_state.store.WriteSetting(group, QStringLiteral("MIC_LEVEL"), QString::number(m_state.settings.MicLevel));
    const QString dashes(24, u'-');
    m_state.log.WriteLogMarker(dashes + m_state.identity.Brand.toUpper() + QStringLiteral(" PC DIALER STOPPED") + dashes);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The unload is never cancelled.
    saveOnUnload();
    // On the way through askToExit() the icon has already been removed; this call serves a close
    // that skipped the question.
    m_tray->remove();
    event->accept();
    emit unloaded();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Reached when the window returns from minimised or maximised to its normal state, so the user
    // can go on typing the number.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState && m_pages[0]->isVisible())
        m_number->setFocus();
}

void MainWindow::setBalanceText(const QString &text)
{
    m_balance->setText(text);
}

QString MainWindow::statusText() const
{
    return m_status->text();
}

QString MainWindow::balanceText() const
{
    return m_balance->text();
}

QString MainWindow::welcomeText() const
{
    return m_welcome->text();
}

void MainWindow::setStatus(const QString &text)
{
    m_status->setText(text);
}

QString MainWindow::numberFieldText() const
{
    return m_number->text();
}

void MainWindow::showDialButton()
{
    // Both buttons occupy the same rectangle, so one is hidden before the other is shown.
    m_hangupButton->hide();
    m_dialButton->show();
}

void MainWindow::setWaitAnimationVisible(bool visible)
{
    m_wait->setVisible(visible);
    // The movie runs only while it can be seen; otherwise its frame timer would go on for a hidden
    // label.
    if (visible)
        m_waitMovie->start();
    else
        m_waitMovie->stop();
}

void MainWindow::startCallTimer()
{
    // Starting a running timer restarts it, so the first tick comes a full second after this call.
    m_callTimer.start(1000);
}

void MainWindow::stopCallTimer()
{
    m_callTimer.stop();
}

// For "OUT" the texts come from the last setRateTexts(), which therefore has to be called first. A
// direction other than "OUT" or "IN" keeps the old destination and rate but still shows them.
void MainWindow::showCallInfo(const QString &direction)
{
    hideLastCallDetail();
    m_duration->setText(QStringLiteral("00:00:00"));
    m_duration->show();
    if (direction == u"OUT")
    {
        m_destName->setText(QStringLiteral("Country: ") + m_sDestination);
        m_rate->setText(QStringLiteral("Rate Per Minute: ") + m_sRate);
    }
    else if (direction == u"IN")
    {
        m_destName->setText(QStringLiteral("Incoming Call"));
        m_rate->setText(QStringLiteral("Rate Per Minute: N/A"));
    }
    m_destName->show();
    m_rate->show();
}

void MainWindow::hideCallInfo()
{
    for (QLabel *label : {m_duration, m_destName, m_rate})
        label->hide();
}

void MainWindow::resetCallInfo()
{
    // The last-call box covers the same part of the page as the three labels, so it has to go
    // before they are shown.
    hideLastCallDetail();
    m_duration->setText(QStringLiteral("00:00:00"));
    m_destName->setText(QStringLiteral("Country: ..."));
    m_rate->setText(QStringLiteral("Rate per minute: ..."));
    for (QLabel *label : {m_duration, m_destName, m_rate})
        label->show();
}

void MainWindow::hideLastCallDetail()
{
    m_lastCallBox->hide();
}

void MainWindow::showLastCallDetail(const QString &header, const QStringList &lines)
{
    m_lastCallText->setText(header + u'\n' + lines.join(u'\n'));
    // The box spans 330 to 1110 twips from the top and the call labels 360 to 1095, so the two are
    // shown in turn.
    hideCallInfo();
    m_lastCallBox->show();
}

QString MainWindow::lastCallText() const
{
    // isVisible() also depends on the parents: with another tab open the result is empty even
    // though the box still holds its text.
    return m_lastCallBox->isVisible() ? m_lastCallText->text() : QString();
}

void MainWindow::showHangupButton()
{
    m_dialButton->hide();
    m_hangupButton->show();
    // Paints at once instead of waiting for the event loop, so the new button appears even if the
    // caller goes on to block.
    repaint();
}

void MainWindow::showNotice(const QString &text)
{
    ShowMessage(text, this, true, QStringLiteral("Ok"));
}

void MainWindow::focusNumberField()
{
    m_number->setFocus();
}

void MainWindow::setRateTexts(const QString &destination, const QString &rate)
{
    // Stored for the next showCallInfo("OUT"); labels already on show do not change.
    m_sDestination = destination;
    m_sRate = rate;
}

QString MainWindow::durationText() const
{
    return m_duration->isVisible() ? m_duration->text() : QString();
}

QString MainWindow::destinationText() const
{
    return m_destName->text();
}

QString MainWindow::rateText() const
{
    return m_rate->text();
}

void MainWindow::startLastCallTimer(int milliseconds)
{
    // A second call while the timer runs starts the wait anew, so a single fetch follows.
    m_balanceTimer.start(milliseconds);
}

void MainWindow::playCue(const QString &fileName)
{
    if (m_playCue)
        m_playCue(fileName);
}

void MainWindow::restoreWindow()
{
    // A window that is hidden but neither minimised nor maximised is left hidden.
    if (isMinimized() || isMaximized())
        showNormal();
}

void MainWindow::showIncomingCallWindow()
{
    // The incoming-call window holds the engine by reference, so without an engine none is made.
    if (!m_engine)
        return;
    auto *window = new IncomingCallWindow(m_state, *m_engine, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Passes a copy of the cue player as it is now; one set later would not reach this window.
    window->setCuePlayer(m_playCue);
    window->setOnAccepted([this] { showHangupButton(); });
    m_incoming = window;
    // After the event's handling has returned; a caller who gave up in the
    // meantime closes (and deletes) the window first, and it never shows.
    QMetaObject::invokeMethod(window, &IncomingCallWindow::present, Qt::QueuedConnection);
}

void MainWindow::closeIncomingCallWindow()
{
    if (m_incoming)
        m_incoming->close();
}

void MainWindow::showLoggedIn(const QString &userId)
{
    setStatus(QStringLiteral("Ready..."));
    m_welcome->setText(QStringLiteral("Welcome ") + userId);
    m_number->setFocus();
}

namespace
{
    // Index i gives column i % 3 and row i / 3: '0' has index 10, so column 1 and row 3, at 1815
    // and 4515 twips.
    constexpr char padKeys[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '0', '#'};
    constexpr int padLeft[3] = {255, 1815, 3375};
    constexpr int padTop[4] = {1545, 2535, 3525, 4515};
}

void MainWindow::buildCallPage(QFrame *call)
{
    m_status = plainLabel(QString(), call, twips(255, 60, 6400, 255));
    m_status->setObjectName(QStringLiteral("lblmsg"));

    QFont panelFont(QStringLiteral("Tahoma"));
    panelFont.setPointSizeF(8.25);
    panelFont.setBold(true);
    m_destName = plainLabel(QString(), call, twips(255, 360, 3615, 225));
    m_destName->setObjectName(QStringLiteral("lblDestName"));
    m_rate = plainLabel(QString(), call, twips(255, 600, 3975, 255));
    m_rate->setObjectName(QStringLiteral("lblRate"));
    m_duration = plainLabel(QString(), call, twips(255, 840, 2000, 255));
    m_duration->setObjectName(QStringLiteral("lblDuration"));
    for (QLabel *label : {m_destName, m_rate, m_duration})
    {
        label->setFont(panelFont);
        // Hidden until showCallInfo() or resetCallInfo() brings them up.
        label->hide();
    }

    m_lastCallBox = new QFrame(call);
    m_lastCallBox->setObjectName(QStringLiteral("fraLastcallDetail"));
    m_lastCallBox->setGeometry(twips(255, 330, 4200, 780));
    m_lastCallText = plainLabel(QString(), m_lastCallBox, QRect(QPoint(0, 0), m_lastCallBox->size()));
    m_lastCallText->setFont(panelFont);
    m_lastCallText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lastCallBox->hide();

    m_number = new QLineEdit(call);
    m_number->setObjectName(QStringLiteral("cmbPhoneNo"));
    m_number->setGeometry(twips(360, 1140, 3900, 320));
    // The limit holds for setText() as well, so a 51st character from the key pad is cut off.
    m_number->setMaxLength(50);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setFrame(false);
    m_number->setStyleSheet(QStringLiteral("background: rgb(191,191,191); color: black; font-weight: bold;"));
    QFont numberFont(QStringLiteral("Tahoma"));
    numberFont.setPointSize(12);
    numberFont.setBold(true);
    m_number->setFont(numberFont);
    // textChanged also fires for changes made by code, so numbers from the key pad are checked
    // just like typed ones.
    connect(m_number, &QLineEdit::textChanged, this, &MainWindow::numberTextChanged);

    m_deleteKey = new QPushButton(QStringLiteral("\u232B"), call);
    m_deleteKey->setObjectName(QStringLiteral("Picture14"));
    m_deleteKey->setGeometry(twips(4450, 1080, 410, 410));
    // Taking no focus leaves the selection in the number field alone, which deleteKeyReleased()
    // reads.
    m_deleteKey->setFocusPolicy(Qt::NoFocus);
    connect(m_deleteKey, &QPushButton::clicked, this, &MainWindow::deleteKeyReleased);

    const QString keyStyle = QStringLiteral(
        "QPushButton { background: rgb(214,234,214); border: 1px solid rgb(150,190,150); border-radius: 6px;"
        " font-size: 18px; font-weight: bold; color: rgb(0,90,0); }"
        "QPushButton:pressed { background: rgb(0,128,0); color: white; }");
    for (int i = 0; i < 12; ++i)
    {
        const QChar key = QChar::fromLatin1(padKeys[i]);
        auto *button = new QPushButton(QString(key), call);
        button->setObjectName(QStringLiteral("PadKey%1").arg(key));
        // Neighbouring keys overlap by 15 twips, as 255 + 1575 = 1830 passes the next left edge at
        // 1815; the inset of 2 pixels on each side sets them apart.
        button->setGeometry(twips(padLeft[i % 3], padTop[i / 3], i % 3 == 2 ? 1560 : 1575, 975).adjusted(2, 2, -2, -2));
        button->setStyleSheet(keyStyle);
        button->setFocusPolicy(Qt::NoFocus);
        // The key is captured by value, because the loop variable is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, key] { padKeyReleased(key); });
        m_padKeys[size_t(i)] = button;
    }

    m_dialButton = new QPushButton(QStringLiteral("Dial"), call);
    m_dialButton->setObjectName(QStringLiteral("Picture6"));
    m_dialButton->setToolTip(QStringLiteral("Dial"));
    m_dialButton->setGeometry(twips(5170, 4500, 1490, 965));
    m_dialButton->setStyleSheet(QStringLiteral("QPushButton { background: rgb(0,150,0); color: white; font-weight: bold;"
                                               " border-radius: 8px; } QPushButton:pressed { background: rgb(0,100,0); }"));
    m_dialButton->setFocusPolicy(Qt::NoFocus);
    connect(m_dialButton, &QPushButton::clicked, this, [this] {
        // A busy line or a missing dial object makes the click do nothing at all.
        if (m_state.call.bLineBusy || !m_dial)
            return;
        m_dial->click_call();
        m_number->setFocus();
    });
    m_hangupButton = new QPushButton(QStringLiteral("Hang up"), call);
    m_hangupButton->setObjectName(QStringLiteral("Picture13"));
    m_hangupButton->setToolTip(QStringLiteral("Hang up"));
    m_hangupButton->setGeometry(twips(5170, 4500, 1490, 965));
    m_hangupButton->setStyleSheet(QStringLiteral("QPushButton { background: rgb(192,0,0); color: white; font-weight: bold;"
                                                 " border-radius: 8px; } QPushButton:pressed { background: rgb(128,0,0); }"));
    m_hangupButton->setFocusPolicy(Qt::NoFocus);
    m_hangupButton->hide();
    connect(m_hangupButton, &QPushButton::clicked, this, [this] {
        if (m_dial)
            m_dial->Click_Hangup();
        playCue(QStringLiteral("Hangup.wav"));
        m_number->setFocus();
        // Cleared last, so Click_Hangup() still finds the connection flag as it was during the
        // call.
        m_state.call.bConnected = false;
    });

    m_wait = new QLabel(call);
    m_wait->setObjectName(QStringLiteral("QProGIF1"));
    m_wait->setGeometry(twips(5760, 420, 495, 495));
    // The window is the movie's parent and deletes it; setMovie() does not take ownership.
    m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    m_wait->setMovie(m_waitMovie);
    m_wait->hide();
}

QPushButton *MainWindow::padKey(QChar key) const
{
    for (int i = 0; i < 12; ++i)
    {
        if (QChar::fromLatin1(padKeys[i]) == key)
            return m_padKeys[size_t(i)];
    }
    // Null for a character that is not on the pad, so callers must test the result.
    return nullptr;
}

void MainWindow::padKeyReleased(QChar key)
{
    // Two separate conditions: the tone is sent to the call whenever the DTMF rule holds, while
    // the cue and the new digit in the field depend on being registered.
    if (m_dial && m_dial->dtmfRuleHolds())
        m_dial->SendDtmf(QString(key));
    if (!m_state.sip.bRegistered)
        return;
    playCue(ToneFileFor(key));
    m_number->setText(m_number->text() + key);
    m_number->setCursorPosition(int(m_number->text().size()));
    m_number->setFocus();
}

void MainWindow::deleteKeyReleased()
{
    const QString text = m_number->text();
    // Only a selection of the whole text is treated as one. With "23" selected in "1234", the last
    // character goes and "123" remains. An empty field also takes this branch, where clear()
    // changes nothing.
    if (m_number->selectedText().size() == text.size())
        m_number->clear();
    else if (!text.isEmpty())
    {
        m_number->setText(text.left(text.size() - 1));
        m_number->setCursorPosition(int(m_number->text().size()));
    }
    m_number->setFocus();
}

bool MainWindow::numberFieldKey(QKeyEvent *event)
{
    // Tested before the key is turned into a character, since Ctrl+A may carry a control character
    // that would otherwise go on to NumberFieldKey().
    if (event->matches(QKeySequence::SelectAll))
    {
        m_number->selectAll();
        return true;
    }
    // NumberFieldKey() works on characters, so these keys are given their control codes here: 13
    // for both Return and Enter, 27 for Escape, 8 for Backspace.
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
    // Without a dial object the DTMF rule counts as not holding.
    const NumberKeyAction action =
        NumberFieldKey(key, m_state.call.bLineBusy, m_dial && m_dial->dtmfRuleHolds());
    if (action.notice)
    {
        refuseKey();
        return true;
    }
    if (action.sendDtmf && m_dial)
        m_dial->SendDtmf(QString(key));
    finishKey(action);
    // True keeps the key from the field. False lets the line edit insert or delete by itself,
    // which is why nothing is added to the text here, unlike in callPageKey().
    return action.discard;
}

void MainWindow::refuseKey()
{
    showNotice(QStringLiteral("Numbers 0 to 9 only, please!"));
    m_number->setCursorPosition(int(m_number->text().size()));
    // Comes after the notice, whose dialog takes the focus while it is open.
    m_number->setFocus();
}

void MainWindow::finishKey(const NumberKeyAction &action)
{
    // Hanging up precedes dialling if an action asks for both, and the cue comes after either. The
    // cue needs no dial object.
    if (action.hangUp && m_dial)
        m_dial->Click_Hangup();
    if (action.dial && m_dial)
        m_dial->click_call();
    if (!action.toneFile.isEmpty())
        playCue(action.toneFile);
}

bool MainWindow::callPageKey(QKeyEvent *event)
{
    // Keys without text, such as the arrows, go on to the control that has the focus, so a slider
    // can still be moved with them.
    if (event->text().isEmpty() && event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter
        && event->key() != Qt::Key_Escape)
        return false;
    // With no text, just Return, Enter and Escape get this far: Escape becomes 27 and the other
    // two 13.
    QChar key = event->text().isEmpty() ? QChar(event->key() == Qt::Key_Escape ? 27 : 13) : event->text().front();
    const NumberKeyAction action =
        NumberFieldKey(key, m_state.call.bLineBusy, m_dial && m_dial->dtmfRuleHolds());
    if (action.notice)
    {
        refuseKey();
        return true;
    }
    // A tone file marks a key that belongs in the number. The field does not have the focus and
    // will not receive the key, so the character is appended here.
    if (!action.toneFile.isEmpty())
    {
        m_number->setText(m_number->text() + key);
        m_number->setCursorPosition(int(m_number->text().size()));
        m_number->setFocus();
        if (action.sendDtmf && m_dial)
            m_dial->SendDtmf(QString(key));
    }
    finishKey(action);
    // Consumed whatever the action was, so the focused control does not act on the key as well.
    return true;
}

void MainWindow::numberTextChanged(const QString &text)
{
    const LoggingSwitch change = CheckLoggingSwitch(text, m_state.settings.Debug);
    // The waits block the window for their length, as they always have.
    auto beeps = [](int count, int waitMs) {
        // Each beep follows its own wait, so two beeps at 200 ms hold the window for about 400 ms
        // and three for about 600 ms.
        for (int i = 0; i < count; ++i)
        {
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
    // The engine hook runs before the beeps, so it is not held up by their waits. The number of
    // beeps tells the user the result: two for on, three for off.
    case LoggingSwitch::TurnedOn:
        if (m_setEngineDebug)
            m_setEngineDebug();
        beeps(2, 200);
        break;
    case LoggingSwitch::TurnedOff:
        if (m_setEngineDebug)
            m_setEngineDebug();
        beeps(3, 200);
        break;
    }
}
