#include "gui/pages/history_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

#include "core/account/call_history.h"
#include "core/state/program_state.h"
#include "gui/chrome/artwork.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"

using PageWidgets::plainLabel;

namespace
{
    // The designed widths in twips; only their proportions are kept.
    constexpr int columnWidths[6] = {1100, 1250, 950, 1550, 1000, 1020};

    // The design left the page's foot empty below Previous and Next, while a
    // full page of calls overflows the list's designed height once its rows
    // are 16 pixels or more: the buttons go to the foot (the same gap below
    // them as above them) and the list takes the room down to them.
    constexpr int historyPageHeight = 5775, buttonHeight = 375, buttonGap = 130, listTop = 960;
    constexpr int pagingTop = historyPageHeight - buttonGap - buttonHeight;
    constexpr int listHeight = pagingTop - buttonGap - listTop;
}

HistoryPage::HistoryPage(ProgramState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    PageWidgets::preparePage(this, 3);
    QLabel *rates = plainLabel(QStringLiteral("Rate Look Up"), this, 10, 120, 2055, 375);
    rates->setObjectName(QStringLiteral("lblRateLookUp"));
    QLabel *minutes = plainLabel(QStringLiteral("Minutes Remaining Look UP"), this, 3680, 120, 3135, 375);
    minutes->setObjectName(QStringLiteral("lblMinRemLookUp"));
    minutes->setAlignment(Qt::AlignRight | Qt::AlignTop);
    for (QLabel *link : {rates, minutes})
    {
        link->setFont(formFont(11.25, true, true));
        link->setEnabled(false);
    }
    QLabel *zoneCaption = plainLabel(QStringLiteral("Time Zone"), this, 10, 480, 1095, 255);
    zoneCaption->setObjectName(QStringLiteral("lblCallHistory1"));
    zoneCaption->setFont(formFont(9.75, true));
    zoneCaption->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));

    m_zones = new QComboBox(this);
    m_zones->setObjectName(QStringLiteral("Combo1"));
    m_zones->setGeometry(Twips::toPixels(1080, 480, 4575, 330));
    m_zones->setEditable(false);
    zoneCaption->setBuddy(m_zones);
    m_zones->setAccessibleName(zoneCaption->text());
    m_zones->view()->setAccessibleName(zoneCaption->text());
    // activated comes only from the user's choice, not from setCurrentIndex(), which is why
    // setTimeZones() calls zoneChosen() itself.
    connect(m_zones, &QComboBox::activated, this, &HistoryPage::zoneChosen);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ListView1"));
    m_list->setAccessibleName(QStringLiteral("Call history"));
    m_list->setGeometry(Twips::toPixels(10, listTop, 6865, listHeight));
    m_list->setRootIsDecorated(false);
    // Lets the tree measure one row and use its height for the rest, which holds because the rows
    // are single lines in one font.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFont(formFont(8.25, false));
    // The columns are shared out again whenever the room changes (a vertical
    // scroll bar comes or goes).
    m_list->viewport()->installEventFilter(this);
    // The column header: black on grey.
    m_list->header()->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: black; background: rgb(191,191,191); border: 0; padding: 2px; }"));
    m_list->hide();

    m_wait = new QLabel(this);
    m_wait->setObjectName(QStringLiteral("QProGIF2"));
    m_wait->setGeometry(Twips::toPixels(3210, 2325, 465, 375));
    m_waitMovie = new QMovie(Artwork::waitAnimationPath(), QByteArray(), this);
    m_wait->setMovie(m_waitMovie);
    m_wait->hide();

    m_noCdr = plainLabel(QString(), this, 870, 2700, 5175, 375);
    m_noCdr->setObjectName(QStringLiteral("lblNoCDR"));
    m_noCdr->setAlignment(Qt::AlignCenter);
    m_noCdr->setFont(formFont(9.75, true));

    const struct
    {
        // A reference to the member pointer: assigning place.button in the loop below fills
        // m_refresh, m_previous or m_next, even though the table itself is const.
        QPushButton *&button;
        const char *name;
        const char *caption;
        int left, top;
        void (HistoryPage::*click)();
    } buttons[] = {
        {m_refresh, "cmdCDRView", "&Refresh", 5775, 450, &HistoryPage::cmdCDRView_Click},
        {m_previous, "cmdCDRPrev", "&Previous", 10, pagingTop, &HistoryPage::cmdCDRPrev_Click},
        {m_next, "cmdCDRNext", "&Next", 5775, pagingTop, &HistoryPage::cmdCDRNext_Click},
    };
    for (const auto &place : buttons)
    {
        place.button = PageWidgets::greyButton(QString::fromLatin1(place.caption), this, place.left, place.top, 1100, 375);
        place.button->setObjectName(QString::fromLatin1(place.name));
        place.button->hide();
        connect(place.button, &QPushButton::clicked, this, place.click);
    }
}

void HistoryPage::setTimeZones(const TimeZones &zones, const TimeZoneChoice &choice)
{
    m_zoneListDue = false;
    m_timeZones = zones;
    const QSignalBlocker quiet(m_zones);
    m_zones->clear();
    m_zones->addItems(choice.names);
    m_zones->setCurrentIndex(choice.selected);
    zoneChosen();
}

void HistoryPage::setTimeZone(const TimeZoneRecord &selected)
{
    m_tzSelected = selected;
    m_timeZones.clear();
    m_zones->clear();
    m_zoneListDue = true;
    if (isVisible())
        buildDueZoneList();
}

void HistoryPage::showEvent(QShowEvent *event)
{
    buildDueZoneList();
    QWidget::showEvent(event);
}

void HistoryPage::buildDueZoneList()
{
    if (!m_zoneListDue)
        return;
    m_zoneListDue = false;
    TimeZones zones;
    if (!EnumTimeZones(zones))
        return;
    // The start has made TIME_ZONE one of these zones' names: it is selected.
    const TimeZoneChoice choice = prepareTimeZoneChoice(zones, m_state.settings.TimeZone);
    for (const QString &line : choice.logLines)
        m_state.log.WriteLog(line);
    setTimeZones(zones, choice);
}

void HistoryPage::zoneChosen()
{
    // When the name shown yields no record, the zone chosen earlier stays in force.
    if (const std::optional<TimeZoneRecord> chosen =
            clickTimeZone(m_timeZones, m_zones->currentText(), m_state.settings.TimeZone))
        m_tzSelected = *chosen;
}

void HistoryPage::enteredByTab()
{
    // The shared history state decides whether a load is due. The task loadCalls() returns can be
    // dropped, here and in the click handlers: a QCoro task starts at once and runs on without its
    // handle.
    if (m_state.history.enteredByTab())
        loadCalls();
}

void HistoryPage::holdFocus()
{
    QWidget *focused = QApplication::focusWidget();
    if (!m_focusHeld && focused && isAncestorOf(focused))
        m_focusHeld = focused;
}

void HistoryPage::giveFocusBack()
{
    const QPointer<QWidget> held = std::exchange(m_focusHeld, nullptr);
    QWidget *focused = QApplication::focusWidget();
    if (!held || !isVisible() || (focused && isAncestorOf(focused)))
        return;
    QWidget *to = held->isVisible() && held->isEnabled() ? held.data() : m_refresh;
    to->setFocus(Qt::OtherFocusReason);
}

void HistoryPage::cmdCDRView_Click()
{
    holdFocus();
    m_refresh->setEnabled(false);
    loadCalls();
}

void HistoryPage::cmdCDRPrev_Click()
{
    holdFocus();
    m_previous->setEnabled(false);
    m_state.history.previousPage();
    loadCalls();
}

void HistoryPage::cmdCDRNext_Click()
{
    holdFocus();
    m_next->setEnabled(false);
    m_state.history.nextPage();
    loadCalls();
}

QCoro::Task<void> HistoryPage::loadCalls()
{
    if (m_loading)
        co_return;
    m_loading = true;
    holdFocus();
    showWaitPointer(this);
    for (QWidget *hidden : std::initializer_list<QWidget *>{m_list, m_noCdr, m_previous, m_next, m_refresh})
        hidden->hide();
    m_wait->show();
    m_waitMovie->start();
    m_list->clear();
    m_list->setColumnCount(0);

    const CallHistoryPage page = co_await ::LoadCallHistory(m_state, m_state.history.intCdrOffset, m_tzSelected);
    // The program is ending: the page may be gone already.
    if (page.outcome == CallHistoryPage::Outcome::StoppedForExit)
        co_return;
    m_loading = false;
    restoreWaitPointer(this);
    showCalls(page);
    giveFocusBack();
    m_state.history.pageShown();
}

void HistoryPage::showCalls(const CallHistoryPage &page)
{
    m_wait->hide();
    m_waitMovie->stop();
    m_refresh->setEnabled(true);
    m_refresh->show();
    // Without calls the message takes the place of the list, and Refresh is offered for another
    // try.
    if (page.outcome != CallHistoryPage::Outcome::Calls)
    {
        m_noCdr->setText(page.message());
        m_noCdr->show();
        // An empty page at a nonzero offset lies past the last call, so Previous is enabled as the
        // way back. At offset 0 there is nothing to go back to, and both buttons stay hidden as
        // loadCalls() left them.
        if (page.outcome == CallHistoryPage::Outcome::NoCalls && page.offset != 0)
        {
            m_next->setEnabled(false);
            m_previous->setEnabled(true);
            m_next->show();
            m_previous->show();
        }
        return;
    }

    const QStringList columns = callHistoryColumns();
    // loadCalls() reduced the list to no columns, so they are set up again before the rows are
    // added.
    m_list->setColumnCount(int(columns.size()));
    m_list->setHeaderLabels(columns);
    for (const QStringList &row : page.rows)
    {
        // A country name cut at its column's edge reads whole in the tip.
        auto *item = new QTreeWidgetItem(m_list, row);
        for (int i = 0; i < int(row.size()); ++i)
            item->setToolTip(i, row[i]);
    }
    m_noCdr->clear();
    m_list->show();
    // Called directly because showing the list need not resize its viewport, and without a resize
    // the event filter does not run. It follows show() so that the width is that of the laid-out
    // list.
    fitColumns();
    m_next->setEnabled(page.nextEnabled);
    m_previous->setEnabled(page.previousEnabled);
    m_next->show();
    m_previous->show();
}

// Rounds the column edges, not the widths, so that the rounding losses do not add up. The designed
// widths total 6870; in a room of 458 pixels the edges fall at 73, 156, 220, 323, 390 and 458,
// giving widths of 73, 83, 64, 103, 67 and 68, which fill the room exactly. The product is taken
// in 64 bits before the division. With no columns the loop does not run, so the zero total is
// never divided by.
void HistoryPage::fitColumns()
{
    // The designed widths in proportion over the room the list really has,
    // so they never need a horizontal scroll bar; a cut text reads whole in its tip.
    const int columns = std::min(m_list->columnCount(), int(std::size(columnWidths)));
    const int room = m_list->viewport()->width();
    const int designed = std::accumulate(columnWidths, columnWidths + columns, 0);
    int designedSoFar = 0;
    int edge = 0;
    for (int i = 0; i < columns; ++i)
    {
        designedSoFar += columnWidths[i];
        const int nextEdge = int(qint64(room) * designedSoFar / designed);
        m_list->setColumnWidth(i, nextEdge - edge);
        edge = nextEdge;
    }
}

bool HistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to the base class, and the list still handles its own
    // resize.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

QString HistoryPage::message() const
{
    // isVisibleTo() asks whether the label itself is hidden within the page, so the message is
    // also reported while another tab is in front.
    return m_noCdr->isVisibleTo(this) ? m_noCdr->text() : QString();
}
