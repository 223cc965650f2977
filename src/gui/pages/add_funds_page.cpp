#include "gui/pages/add_funds_page.h"

#include "gui/chrome/page_widgets.h"

AddFundsPage::AddFundsPage(QWidget *parent)
    : QWidget(parent)
{
    PageWidgets::preparePage(this, 4);
    PageWidgets::disabledLink(QStringLiteral("Find Local Agent"), this, 300, 5200);
}
