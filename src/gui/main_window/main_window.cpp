/*
 * Builds the main window, switches its seven tabs and takes the program through its exit. The
 * constructor makes the chrome, the tray icon, the header, shortcuts and tabs, and only the call
 * page; page() creates the others when first asked for. Mouse releases reach clickTab or
 * pressShortcut through eventFilter, keyboard presses through the actions given to Pressable, and
 * both paths end in SelectTab or the audio wizard. Leaving runs from askToExit through beginExit
 * and a one-second timer to finishExit, whose own close() reaches closeEvent, where settings are
 * saved and unloaded is emitted.
 */
#include "gui/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "core/state/program_state.h"
#include "gui/chrome/keyboard_access.h"
#include "gui/audio_wizard/audio_wizard.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/backdrop.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/chrome_pictures.h"
#include "gui/chrome/form_fonts.h"
#include "gui/chrome/window_placement.h"
#include "gui/chrome/window_chrome.h"
#include "gui/incoming_call/incoming_call_window.h"
#include "gui/main_window/tray_icon.h"
#include "core/telephony/line_keeper.h"
#include "gui/pages/add_funds_page.h"
#include "gui/pages/call_page.h"
#include "gui/pages/coming_soon_page.h"
#include "gui/pages/history_page.h"
#include "gui/pages/settings_page.h"

using PageWidgets::plainLabel;

namespace
{
    // The position here is the tab number used throughout: page() builds the matching page for the
    // same index, so a reordering has to be made in both places.
    const char *const tabCaptions[MainWindow::tabCount] = {"Make Call", "Contacts",     "SMS",     "History",
                                                            "Add Funds", "Call Options", "Settings"};

    // One shortcut: a picture and a caption that do the same thing. Positions and sizes are in
    // twips; the caption's top, width and height are shared and stand in buildShortcuts.
    struct ShortcutPlace
    {
        Artwork::Shortcut picture;
        const char *caption;
        int left, top, width, height;
        int captionLeft;
        int tab; // -1: the audio wizard
    };
    // The order is that of the screen, not of the tabs: the second entry, SMS, opens tab 2 and the
    // third, Contacts, opens tab 1. The loops over the shortcuts count to 5 and must change with
    // this table.
    constexpr ShortcutPlace shortcuts[5] = {
        {Artwork::Shortcut::DialPad, "Dial Pad", 720, 960, 435, 540, 600, 0},
        {Artwork::Shortcut::Sms, "SMS", 1900, 1060, 525, 375, 1780, 2},
        {Artwork::Shortcut::Contacts, "Contacts", 3000, 960, 555, 525, 2880, 1},
        {Artwork::Shortcut::Funds, "Add Funds", 4380, 980, 585, 495, 4260, 4},
        {Artwork::Shortcut::AudioWizard, "Audio Wizard", 5800, 960, 620, 495, 5680, -1},
    };

    // Every label with a text under `root` fitted to its width.
    void fitLabelsOf(QWidget *root)
    {
        // The search is recursive, so labels nested inside a page's own containers are fitted too.
        for (QLabel *label : root->findChildren<QLabel *>())
        {
            if (!label->text().isEmpty())
                fitTextToWidth(label);
        }
    }
}

MainWindow::MainWindow(ProgramState &state)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_state(state)
{
    setObjectName(QStringLiteral("Ostrel1"));
    setWindowTitle(QStringLiteral("Kalimbara"));
    setWindowIcon(ChromePictures::programIcon());
    // Closing only hides the window; the object lives on, so its members can still be used after
    // closeEvent.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    // The load sets the width; the height is the designed one.
    setFixedSize(Twips::toPixels(7275), Twips::toPixels(9030));

    // Made first so that it lies at the bottom: sibling widgets stack in the order of their
    // creation, and what the build methods add later is drawn above it.
    auto *background = new Backdrop(this);
    background->setObjectName(QStringLiteral("Image1"));
    background->setGeometry(Twips::toPixels(15, 15, 7245, 9000));

    m_chrome = new WindowChrome(this);
    m_chrome->addDragSurface(this);
    // The background covers nearly the whole window and takes the presses there, so it has to be a
    // drag surface as well as the window itself.
    m_chrome->addDragSurface(background);
    m_chrome->addCaptionPictures();
    connect(m_chrome, &WindowChrome::closePictureClicked, this, &MainWindow::askToExit);
    // The tray icon must exist before buildHeader, which calls showLineState, and that passes its
    // text on to the tray.
    m_tray = new TrayIcon(*this, m_state.log, this);
    connect(m_tray, &TrayIcon::showRequested, this, &MainWindow::bringForward);
    connect(m_tray, &TrayIcon::exitRequested, this, &MainWindow::askToExit);
    buildHeader();
    buildShortcuts();
    buildTabs();
    buildPages();
    // Before the fitting, because it makes the shortcut captions bold and bold text is wider.
    SetFormObjects();
    fitLabelsOf(this);
    LayoutTabs();

    m_exitTimer.setInterval(1000);
    m_exitTimer.setSingleShot(true);
    connect(&m_exitTimer, &QTimer::timeout, this, &MainWindow::finishExit);
    // The question is held as a callable, so it can be replaced. exitQuestion() runs at the time
    // of asking and so tells of a call that started after the window was built.
    m_askExit = [this] { return ShowMessage(exitQuestion(), this, false); };

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        placeWindow(this, {}, screen);
}

MainWindow::~MainWindow() = default;

// Welcome and balance start empty; login and the balance signals fill them.
void MainWindow::buildHeader()
{
    m_welcome = plainLabel(QString(), this, 120, 120, 3255, 255);
    m_welcome->setObjectName(QStringLiteral("Label3"));
    plainLabel(QStringLiteral("Account Balance"), this, 3960, 120, 1935, 255)->setObjectName(QStringLiteral("Label4"));
    m_balance = plainLabel(QString(), this, 3960, 380, 2835, 300);
    m_balance->setObjectName(QStringLiteral("lblBalance"));
    QFont bold = m_balance->font();
    bold.setBold(true);
    m_balance->setFont(bold);

    m_lineMark = new QLabel(this);
    m_lineMark->setObjectName(QStringLiteral("lineMark"));
    m_lineMark->setFixedSize(Twips::toPixels(195), Twips::toPixels(195));
    // The welcome text is still empty here, so the mark starts at the left of its line; the login
    // handler places it again.
    placeLineMark();
    m_lineMark->setAccessibleName(QStringLiteral("Connection to the server"));
    showLineState(LineState::None, QStringLiteral("Not logged in"));
}

void MainWindow::placeLineMark()
{
    // Just after the welcome text, within the welcome line's place.
    const int textWidth = m_welcome->fontMetrics().horizontalAdvance(m_welcome->text());
    // The gap after the text is half the mark's width. With the label at x 8 and 217 wide and a
    // mark of 13, a text of 100 gives 8 + 100 + 6 = 114; a text of 200 would give 214 and is held
    // at 224 - 13 = 211.
    const int left = std::min(m_welcome->x() + textWidth + m_lineMark->width() / 2,
                              m_welcome->geometry().right() - m_lineMark->width());
    m_lineMark->move(left, m_welcome->y() + (m_welcome->height() - m_lineMark->height()) / 2);
}

// Draws the state as a coloured disc and gives the same text to the tooltip, the accessible
// description and the tray, so the state does not depend on colour alone.
void MainWindow::showLineState(LineState state, const QString &text)
{
    // Grey stays for LineState::None.
    QColor colour(160, 160, 160);
    switch (state)
    {
    case LineState::None:
        break;
    case LineState::Registered:
        colour = QColor(0, 150, 0);
        break;
    case LineState::Refreshing:
        colour = QColor(220, 160, 0);
        break;
    case LineState::Lost:
        colour = QColor(200, 0, 0);
        break;
    }
    const int side = m_lineMark->width();
    // The pixmap is made in device pixels and then told its ratio, so the drawing below works in
    // logical units: a side of 13 at ratio 2 gives 26 by 26 pixels, drawn on as 13 by 13.
    QPixmap mark(side * devicePixelRatio(), side * devicePixelRatio());
    mark.setDevicePixelRatio(devicePixelRatio());
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(79, 79, 79), 1));
    painter.setBrush(colour);
    // The inset leaves room for the outline: for a side of 13 the ellipse runs from 1.5 to 11.5,
    // and its pen of width 1 reaches from 1 to 12.
    painter.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    // Painting has to end before the label takes its copy of the pixmap.
    painter.end();
    m_lineMark->setPixmap(mark);
    m_lineMark->setToolTip(text);
    m_lineMark->setAccessibleDescription(text);
    m_tray->setStateText(text);
}

QString MainWindow::lineStateText() const
{
    // The tooltip is the stored copy of the text; there is no separate member to keep in step.
    return m_lineMark->toolTip();
}

void MainWindow::buildShortcuts()
{
    for (int i = 0; i < 5; ++i)
    {
        const ShortcutPlace &place = shortcuts[i];
        auto *image = new QLabel(this);
        image->setGeometry(Twips::toPixels(place.left, place.top, place.width, place.height));
        image->setPixmap(Artwork::shortcutIcon(place.picture, image->size()));
        image->setCursor(Qt::PointingHandCursor);
        // Plain labels have no click signal: the release is caught in eventFilter, which finds the
        // shortcut by comparing against the arrays filled below.
        image->installEventFilter(this);
        QLabel *caption = plainLabel(QString::fromLatin1(place.caption), this, place.captionLeft, 1575, 1100, 255);
        caption->setAlignment(i == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
        caption->setCursor(Qt::PointingHandCursor);
        caption->installEventFilter(this);
        m_shortcutImages[size_t(i)] = image;
        m_shortcutCaptions[size_t(i)] = caption;
        // The keyboard reaches the picture; its caption is the same shortcut.
        const QString name = QString::fromLatin1(place.caption);
        const QString description = place.tab >= 0 ? QStringLiteral("Shows the %1 page").arg(name)
                                                   : QStringLiteral("Opens the audio tuning wizard");
        // A key press counts as a press on the picture, hence true; this matters only for the
        // wizard shortcut.
        Pressable::make(image, QAccessible::Button, name, description, [this, i] { pressShortcut(i, true); });
        caption->setAccessibleName(name);
    }
}

// Each tab is three labels in one place: the plain face, the selected face and the caption above
// them. SelectTab shows one of the two faces.
void MainWindow::buildTabs()
{
    const QFont font = formFont(8.25, false);
    // The tabs are all of one size: two faces serve them all.
    const QSize faceSize = Twips::toPixels(QSize(1035, 270));
    const QPixmap plainFace = Artwork::tabFace(faceSize, false);
    const QPixmap selectedFace = Artwork::tabFace(faceSize, true);
    for (int i = 0; i < tabCount; ++i)
    {
        // Tabs stand edge to edge, 1035 twips apart: tab 3 starts at 15 + 3 * 1035 = 3120, and the
        // seventh ends at 7260, level with the background's right edge.
        const QRect face = Twips::toPixels(15 + i * 1035, 1950, 1035, 270);
        m_faces[size_t(i)] = new QLabel(this);
        m_faces[size_t(i)]->setGeometry(face);
        m_faces[size_t(i)]->setPixmap(plainFace);
        m_selectedFaces[size_t(i)] = new QLabel(this);
        m_selectedFaces[size_t(i)]->setGeometry(face);
        m_selectedFaces[size_t(i)]->setPixmap(selectedFace);
        QLabel *tab = plainLabel(QString::fromLatin1(tabCaptions[i]), this, 15 + i * 1035, 1960, 1035, 270);
        tab->setObjectName(QStringLiteral("lblTab%1").arg(i));
        tab->setAlignment(Qt::AlignCenter);
        tab->setFont(font);
        tab->setCursor(Qt::PointingHandCursor);
        tab->installEventFilter(this);
        m_tabs[size_t(i)] = tab;
        Pressable::make(tab, QAccessible::PageTab, QString::fromLatin1(tabCaptions[i]),
                        QStringLiteral("Shows the %1 page").arg(QString::fromLatin1(tabCaptions[i])),
                        [this, i] { clickTab(i); });
    }
}

// Only the call page is made at once: its signals feed the header, and SelectTab, changeEvent and
// bringForward use m_callPage without a null check.
void MainWindow::buildPages()
{
    m_callPage = new CallPage(m_state, this);
    connect(m_callPage, &CallPage::balanceChanged, this, &MainWindow::setBalanceText);
    connect(m_callPage, &CallPage::loggedIn, this, [this](const QString &userId) {
        // The text is set before placeLineMark, which measures it.
        m_welcome->setText(QStringLiteral("Welcome ") + userId);
        m_account = userId;
        m_tray->setAccountText(m_account, balanceText());
        placeLineMark();
    });
    m_pages[0] = m_callPage;
}

// Returns the page, building it on first use and keeping it in its slot. The index must be a valid
// tab number, since the slot is taken before the switch looks at it.
QWidget *MainWindow::page(int index)
{
    QWidget *&page = m_pages[size_t(index)];
    if (page)
        return page;
    switch (index)
    {
    case 1:
        page = new ComingSoonPage(ComingSoonPage::Kind::Contacts, 1, this);
        break;
    case 2:
        page = new ComingSoonPage(ComingSoonPage::Kind::Sms, 2, this);
        break;
    case historyTab:
        // The slot and the typed pointer are set together; until then m_historyPage is null, which
        // setHistoryTimeZone tests.
        page = m_historyPage = new HistoryPage(m_state, this);
        // A zone that arrived before the page existed is applied now.
        if (m_historyZone)
            m_historyPage->setTimeZone(*m_historyZone);
        break;
    case addFundsTab:
        page = m_addFundsPage = new AddFundsPage(m_state, this);
        connect(m_addFundsPage, &AddFundsPage::balanceChanged, this, &MainWindow::setBalanceText);
        break;
    case 5:
        page = new ComingSoonPage(ComingSoonPage::Kind::CallOptions, 5, this);
        break;
    case settingsTab:
        page = m_settingsPage = new SettingsPage(m_state, this);
        break;
    default:
        return nullptr;
    }
    // As the window's own labels were fitted when it was built.
    fitLabelsOf(page);
    page->setGeometry(PageWidgets::pageGeometry());
    // A page can be built while another tab is showing, for example through historyPage(); it then
    // stays hidden until SelectTab shows it.
    page->setVisible(index == m_currentTab);
    return page;
}

HistoryPage *MainWindow::historyPage()
{
    // Called for its effect: it makes sure the typed pointer is set.
    page(historyTab);
    return m_historyPage;
}

AddFundsPage *MainWindow::addFundsPage()
{
    page(addFundsTab);
    return m_addFundsPage;
}

SettingsPage *MainWindow::settingsPage()
{
    page(settingsTab);
    return m_settingsPage;
}

void MainWindow::setHistoryTimeZone(const TimeZoneRecord &zone)
{
    // Kept even when the page exists or not yet, so that a page built later starts with the latest
    // zone.
    m_historyZone = zone;
    if (m_historyPage)
        m_historyPage->setTimeZone(zone);
}

void MainWindow::SetFormObjects()
{
    for (QLabel *caption : m_shortcutCaptions)
    {
        QPalette green = caption->palette();
        green.setColor(QPalette::WindowText, QColor(0, 128, 0));
        caption->setPalette(green);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
    }
}

void MainWindow::LayoutTabs()
{
    for (QWidget *page : m_pages)
    {
        if (!page)
            continue;
        page->setGeometry(PageWidgets::pageGeometry());
        page->setVisible(page == m_pages[0]);
    }
    SelectTab(0);
}

// Shows one page and its selected face and hides the others. An index outside 0 to 6 changes
// nothing.
void MainWindow::SelectTab(int index)
{
    if (index < 0 || index >= tabCount)
        return;
    // Set before page(), which compares against it to decide whether a new page is visible.
    m_currentTab = index;
    // Builds the page if needed; the loop, prepare() and focusIntoPage below rely on its slot
    // being filled.
    page(index);
    for (int i = 0; i < tabCount; ++i)
    {
        const bool selected = i == index;
        if (m_pages[size_t(i)])
            m_pages[size_t(i)]->setVisible(selected);
        m_selectedFaces[size_t(i)]->setVisible(selected);
        m_faces[size_t(i)]->setVisible(!selected);
        // A page built just now lies above older siblings, so the tab captions are brought to the
        // top again.
        m_tabs[size_t(i)]->raise();
    }
    // While the constructor runs the window is not shown, isVisible() is false and the field is
    // left alone.
    if (index == 0 && m_callPage->numberField()->isEnabled() && m_callPage->numberField()->isVisible())
        m_callPage->focusNumberField();
    // Runs at each selection, whether by tab, by shortcut or again on the current tab.
    if (index == addFundsTab)
        m_addFundsPage->prepare();
    focusIntoPage(index);
}

void MainWindow::focusIntoPage(int index)
{
    // The focus that sat on the page now hidden would move on to the next
    // control in the chain (a caption picture, where Enter minimises): it goes
    // to the page's first control instead. A keyboard user on the tab row
    // stays there to move along it.
    QWidget *focused = focusWidget();
    const QWidget *page = m_pages[size_t(index)];
    // isVisibleTo(this) asks whether the control would show if the window did, so the choice also
    // holds while the window is hidden.
    if (focused && focused->isEnabled() && focused->isVisibleTo(this)
        && (page->isAncestorOf(focused) || std::find(m_tabs.begin(), m_tabs.end(), focused) != m_tabs.end()))
        return;
    // The focus chain is a ring: coming back to the page means that no control on it can take the
    // focus.
    for (QWidget *next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain())
    {
        if (page->isAncestorOf(next) && next->isVisibleTo(this) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus))
        {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // A page with nothing to type in: its tab holds the focus, where Enter does nothing more.
    m_tabs[size_t(index)]->setFocus(Qt::OtherFocusReason);
}

// A press on the current tab does nothing, so the history is not entered again and the FAQ does
// not replace what Settings is showing.
void MainWindow::clickTab(int index)
{
    if (index == m_currentTab)
        return;
    // Told before SelectTab, which may build the history page.
    m_state.history.tabChanged();
    SelectTab(index);
    // Only after SelectTab, which guarantees that the page behind the pointer exists.
    if (index == historyTab)
        m_historyPage->enteredByTab();
    // Entering Settings always shows the FAQ.
    if (index == settingsTab)
        m_settingsPage->showFaq();
    // A page that went busy on entering (History loads) took the focus away again.
    focusIntoPage(index);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first, because only a mouse event may be cast to QMouseEvent.
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton
        || !takesInput(watched))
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
        // Picture and caption differ only for the wizard, which is told which of them was pressed.
        pressShortcut(i, watched == m_shortcutImages[size_t(i)]);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Goes straight to SelectTab, so the extra steps of clickTab (tabChanged, enteredByTab, showFaq)
// do not run. Index 1 selects tab 2; index 4 holds -1 and opens the wizard.
void MainWindow::pressShortcut(int index, bool picture)
{
    if (shortcuts[index].tab >= 0)
        SelectTab(shortcuts[index].tab);
    else
        openAudioWizard(picture);
}

void MainWindow::openAudioWizard(bool fromPicture)
{
    // Without an opener, or when the opener gives no wizard, nothing is connected and this window
    // stays as it is.
    AudioWizard *wizard = m_openWizard ? m_openWizard(true) : nullptr;
    if (!wizard)
        return;
    // No wait of its own: the wizard gives this window back when it ends.
    connect(wizard, &AudioWizard::ended, this, [this, fromPicture] {
        setEnabled(true);
        if (!fromPicture)
            show();
        raise();
        activateWindow();
    });
}

QString MainWindow::exitQuestion() const
{
    // Exit ends a call under way: the question says so.
    if (m_state.call.bLineBusy)
        return QStringLiteral("A call is in progress. Do you want to exit?");
    return QStringLiteral("Do you want to exit?");
}

// Reached from the close picture, the tray and the window manager's close. Any answer but Yes
// leaves the program running.
void MainWindow::askToExit()
{
    // One question at a time, and none once the exit is under way.
    if (m_asking || m_state.bExiting)
        return;
    // Set while the question is open, so a second request, such as the tray's Exit, returns at
    // once instead of asking twice.
    m_asking = true;
    const MessageAnswer answer = m_askExit();
    m_asking = false;
    if (answer != MessageAnswer::Yes)
        return;
    beginExit();
    // The window is already hidden; finishExit follows a second later.
    m_exitTimer.start();
}

void MainWindow::bringForward()
{
    // showNormal() is needed first: raising a minimised or hidden window would not make it appear.
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
    // A call ringing: its window comes above.
    if (QWidget *incoming = m_callPage->incomingCallWindow())
    {
        incoming->raise();
        incoming->activateWindow();
    }
}

bool MainWindow::isAttended() const
{
    // Any active window of the program counts, a dialog as well as this one.
    return !isMinimized() && QApplication::activeWindow() != nullptr;
}

// Leaves without the question and without the delay. Stopping the timer keeps finishExit from
// running a second time if an exit was already waiting.
void MainWindow::exitNow()
{
    beginExit();
    m_exitTimer.stop();
    finishExit();
}

void MainWindow::beginExit()
{
    hide();
    m_state.beginExit();
    m_tray->remove();
}

void MainWindow::finishExit()
{
    // The shutdown runs before the windows are closed.
    if (m_sipShutdown)
        m_sipShutdown();
    // Every other window goes with this one.
    for (QWidget *window : QApplication::topLevelWidgets())
    {
        // These closes come from the program, not the window manager, so an incoming call window
        // stops its call instead of rejecting it.
        if (window != this)
            window->close();
    }
    // Not a spontaneous close, so closeEvent asks nothing and goes on to the unload.
    close();
}

// Saves the levels and time zone and writes the stop marker once, however often the window is
// closed.
void MainWindow::saveOnUnload()
{
    if (m_unloadSaved)
        return;
    m_unloadSaved = true;
    saveLevelsAndTimeZone(m_state.store, m_state.settings);
    const QString dashes(24, u'-');
    m_state.log.WriteLogMarker(dashes + m_state.identity.Brand.toUpper() + QStringLiteral(" PC DIALER STOPPED") + dashes);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window manager's close (Alt+F4, a taskbar's Close) is the close
    // picture's: the question first, after this event has returned.
    if (event->spontaneous() && !m_state.bExiting)
    {
        event->ignore();
        // Queued, so the question opens only after this handler has returned; the ignored event
        // leaves the window open meanwhile.
        QMetaObject::invokeMethod(this, &MainWindow::askToExit, Qt::QueuedConnection);
        return;
    }
    // The unload is never cancelled.
    m_state.beginExit();
    // Also reached when the window is closed without beginExit() having run, hence the exit state
    // and the tray are dealt with here again.
    saveOnUnload();
    m_tray->remove();
    event->accept();
    // Last, so that whoever listens finds the settings saved and the tray icon removed.
    emit unloaded();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The type test comes first for a reason: the constructor's own calls, such as setPalette,
    // bring change events here before m_callPage is set.
    if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowNoState && m_callPage->isVisible())
        m_callPage->focusNumberField();
}

// Both the call page and the add funds page report here, which keeps the header and the tray
// showing the same balance.
void MainWindow::setBalanceText(const QString &text)
{
    m_balance->setText(text);
    m_tray->setAccountText(m_account, text);
}

QString MainWindow::balanceText() const
{
    return m_balance->text();
}

QString MainWindow::welcomeText() const
{
    return m_welcome->text();
}

