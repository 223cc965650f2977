#include "mainwindow/main_window.h"

#include <QCloseEvent>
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
#include "mainwindow/tray_icon.h"
#include "ui/artwork.h"
#include "ui/message_dialog.h"
#include "ui/window_chrome.h"

namespace
{
    const char *const tabCaptions[MainWindow::tabCount] = {"Make Call", "Contacts",     "SMS",     "History",
                                                            "Add Funds", "Call Options", "Settings"};

    struct ShortcutPlace
    {
        Artwork::Shortcut picture;
        const char *caption;
        int left, top, width, height;
        int captionLeft;
        int tab; // -1: the audio wizard
    };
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
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    // The load sets the width; the height is the designed one.
    setFixedSize(Twips::toPixels(7275), Twips::toPixels(9030));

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
    SetFormObjects();
    for (QLabel *label : findChildren<QLabel *>())
    {
        if (!label->text().isEmpty())
            FitTextToWidth(label);
    }
    LayoutTabs();

    m_callTimer.setInterval(1000);
    connect(&m_callTimer, &QTimer::timeout, this, [this] { ++m_state.call.intCallSeconds; });
    m_balanceTimer.setSingleShot(true);
    m_exitTimer.setInterval(1000);
    m_exitTimer.setSingleShot(true);
    connect(&m_exitTimer, &QTimer::timeout, this, &MainWindow::finishExit);
    m_askExit = [this] { return ShowMessage(QStringLiteral("Do you want to exit?"), this, false); };

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildHeader()
{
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
        const QRect face = twips(15 + i * 1035, 1950, 1035, 270);
        m_faces[size_t(i)] = new QLabel(this);
        m_faces[size_t(i)]->setGeometry(face);
        m_faces[size_t(i)]->setPixmap(Artwork::tabFace(face.size(), false));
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
        auto *page = new QFrame(this);
        page->setObjectName(QStringLiteral("fraTab%1").arg(i));
        page->setFrameShape(QFrame::NoFrame);
        page->setAutoFillBackground(true);
        page->setPalette(QPalette(Qt::white));
        m_pages[size_t(i)] = page;
    }

    // Make Call: what this window shows of the call; the dial pad fills the rest.
    QFrame *call = m_pages[0];
    m_status = plainLabel(QString(), call, twips(120, 120, 6600, 300));
    m_status->setObjectName(QStringLiteral("lblmsg"));
    m_number = new QLineEdit(call);
    m_number->setObjectName(QStringLiteral("cmbPhoneNo"));
    m_number->setGeometry(twips(120, 540, 5400, 420));
    m_wait = new QLabel(call);
    m_wait->setObjectName(QStringLiteral("QProGIF1"));
    m_wait->setGeometry(twips(5760, 480, 495, 495));
    m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    m_wait->setMovie(m_waitMovie);
    m_wait->hide();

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
        QLabel *label = plainLabel(smsLabels[i], sms, twips(300, 1000 + i * 700, 3600, 255));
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
        if (auto *label = findChild<QLabel *>(QStringLiteral("lblSMS%1").arg(i)))
            label->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));
    }
}

void MainWindow::SetSliderLevels()
{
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
    if (index < 0 || index >= tabCount)
        return;
    m_intCurrentTab = index;
    for (int i = 0; i < tabCount; ++i)
    {
        const bool selected = i == index;
        m_pages[size_t(i)]->setVisible(selected);
        m_selectedFaces[size_t(i)]->setVisible(selected);
        m_faces[size_t(i)]->setVisible(!selected);
        m_tabs[size_t(i)]->raise();
    }
    if (index == 0 && m_number->isEnabled() && m_number->isVisible())
        m_number->setFocus();
}

void MainWindow::clickTab(int index)
{
    if (index == m_intCurrentTab)
        return;
    SelectTab(index);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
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
    if (m_askExit() != u"Yes")
        return;
    hide();
    m_state.bExiting = true;
    m_tray->remove();
    m_exitTimer.start();
}

void MainWindow::finishExit()
{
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
    m_tray->remove();
    event->accept();
    emit unloaded();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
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
}

void MainWindow::setWaitAnimationVisible(bool visible)
{
    m_wait->setVisible(visible);
    if (visible)
        m_waitMovie->start();
    else
        m_waitMovie->stop();
}

void MainWindow::startCallTimer()
{
    m_callTimer.start();
}

void MainWindow::stopCallTimer()
{
    m_callTimer.stop();
}

void MainWindow::showCallInfo(const QString &)
{
}

void MainWindow::hideCallInfo()
{
}

void MainWindow::startLastCallTimer(int milliseconds)
{
    m_balanceTimer.start(milliseconds);
}

void MainWindow::playCue(const QString &)
{
}

void MainWindow::restoreWindow()
{
    if (isMinimized() || isMaximized())
        showNormal();
}

void MainWindow::showIncomingCallWindow()
{
}

void MainWindow::closeIncomingCallWindow()
{
}

void MainWindow::showLoggedIn(const QString &userId)
{
    setStatus(QStringLiteral("Ready..."));
    m_welcome->setText(QStringLiteral("Welcome ") + userId);
    m_number->setFocus();
}
