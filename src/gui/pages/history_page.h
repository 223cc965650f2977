#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "core/account/time_zones.h"

class ProgramState;
class QComboBox;
class QLabel;
class QMovie;
class QPushButton;
class QTreeWidget;
struct CallHistoryPage;

// fraTab3, "History": the subscriber's calls page by page, their start times
// in the time zone chosen on the same page.
class HistoryPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPage)

public:
    HistoryPage(ProgramState &state, QWidget *parent);

    // The start's time zone preparation: the sorted names, the saved zone selected.
    void setTimeZones(const TimeZones &zones, const TimeZoneChoice &choice);
    // The start's zone alone: the list is built from the system's zones (that
    // zone selected in it) when the page is first shown.
    void setTimeZone(const TimeZoneRecord &selected);
    // The tab was entered from the tab strip: the history loads while it is due.
    void enteredByTab();

    // One page at the current offset, shown when it has come; the page waits
    // meanwhile and a second load is refused.
    QCoro::Task<void> loadCalls();
    bool loading() const { return m_loading; }
    void cmdCDRView_Click();
    void cmdCDRPrev_Click();
    void cmdCDRNext_Click();

    QComboBox *timeZoneList() const { return m_zones; }
    QTreeWidget *list() const { return m_list; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QString message() const; // lblNoCDR while shown
    const TimeZoneRecord &selectedZone() const { return m_tzSelected; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The click of Combo1: the zone shown is taken and becomes TIME_ZONE.
    void zoneChosen();
    void buildDueZoneList();
    void showCalls(const CallHistoryPage &page);
    // The controls hide (or go disabled) while a page loads, and the focus on
    // one of them would move on along the chain, out of the page (to
    // Minimise, where Enter minimises): it comes back once the calls are
    // shown, to the same control when it can take it, else to Refresh.
    void holdFocus();
    void giveFocusBack();
    void fitColumns();

    ProgramState &m_state;
    TimeZones m_timeZones;
    bool m_zoneListDue = false;  // built when first shown
    TimeZoneRecord m_tzSelected; // tzSelected
    QComboBox *m_zones = nullptr;    // Combo1
    QTreeWidget *m_list = nullptr;   // ListView1
    QLabel *m_wait = nullptr;        // QProGIF2
    QMovie *m_waitMovie = nullptr;
    QLabel *m_noCdr = nullptr;       // lblNoCDR
    QPushButton *m_refresh = nullptr;  // cmdCDRView
    QPushButton *m_previous = nullptr; // cmdCDRPrev
    QPushButton *m_next = nullptr;     // cmdCDRNext
    bool m_loading = false;
    QPointer<QWidget> m_focusHeld;
};
