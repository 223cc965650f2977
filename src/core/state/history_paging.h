#pragma once

#include <QtGlobal>

// Where the History page stands in the call history, for the run.
struct HistoryPaging
{
    qint16 intCdrPageSize = 15; // sent as count=; the step of Next and Previous
    qint16 intCdrOffset = 0;    // the page shown, sent as offset=; 0 after every change of tab
    bool bHistoryDue = true;    // entering the tab loads the history while this holds

    // What the person did; the page only shows what follows.
    void tabChanged() { intCdrOffset = 0; }
    // Entering the tab: true when the history loads now (not again until it has shown).
    bool enteredByTab()
    {
        const bool due = bHistoryDue;
        bHistoryDue = false;
        return due;
    }
    void previousPage() { intCdrOffset = qint16(intCdrOffset - intCdrPageSize); }
    void nextPage() { intCdrOffset = qint16(intCdrOffset + intCdrPageSize); }
    // A page has shown: entering the tab loads again.
    void pageShown() { bHistoryDue = true; }
};
