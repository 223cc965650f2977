#include "gui/pages/settings_page.h"

#include "gui/chrome/page_widgets.h"

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{
    PageWidgets::preparePage(this, 6);
    PageWidgets::disabledLink(QStringLiteral("Account Pin"), this, 300, 5200);
    PageWidgets::disabledLink(QStringLiteral("My Info"), this, 2600, 5200);
    PageWidgets::disabledLink(QStringLiteral("Open Ticket"), this, 4600, 5200);
}
