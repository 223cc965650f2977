#include "gui/pages/history_page.h"

#include "gui/chrome/page_widgets.h"

HistoryPage::HistoryPage(QWidget *parent)
    : QWidget(parent)
{
    PageWidgets::preparePage(this, 3);
    PageWidgets::disabledLink(QStringLiteral("Rate Look Up"), this, 300, 5200);
    PageWidgets::disabledLink(QStringLiteral("Minutes Remaining Look UP"), this, 3300, 5200);
}
