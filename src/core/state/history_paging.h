#pragma once

#include <QtGlobal>

// Where the History page stands in the call history, for the run.
struct HistoryPaging
{
    qint16 intCdrPageSize = 15; // sent as count=; the step of Next and Previous
    qint16 intCdrOffset = 0;    // the page shown, sent as offset=; 0 after every change of tab
    bool bHistoryDue = true;    // entering the tab loads the history while this holds
};
