/*
 * Builds the placeholder page for three tabs whose functions are not offered yet. The constructor
 * draws the heading they share and then adds what the requested kind needs; SMS has enough
 * controls to get a builder of its own. The widgets are children of the page, which owns them, and
 * no signal is connected here, so nothing has to be called after construction.
 */
#include "gui/pages/coming_soon_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"

using PageWidgets::disabledLink;
using PageWidgets::plainLabel;

ComingSoonPage::ComingSoonPage(Kind kind, int tabIndex, QWidget *parent)
    : QWidget(parent)
{
    PageWidgets::preparePage(this, tabIndex);
    QLabel *label = plainLabel(QStringLiteral("Coming Soon"), this, 0, 300, 6885, 400);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(formFont(11.25, true));

    switch (kind)
    {
    case Kind::Contacts:
        disabledLink(QStringLiteral("Add/Edit Contacts"), this, 600, 1200);
        disabledLink(QStringLiteral("Add Edit Groups"), this, 600, 1600);
        break;
    case Kind::Sms:
        buildSms();
        break;
    case Kind::CallOptions:
        disabledLink(QStringLiteral("Mobile Dialer Link"), this, 600, 1200);
        break;
    }
}

void ComingSoonPage::buildSms()
{
    const QStringList smsLabels = {QStringLiteral("Select Contacts"), QStringLiteral("OR"),
                                   QStringLiteral("Phone  Number  you  wish to SMS:"),
                                   QStringLiteral("Message : 250 Characters remaining")};
    // With a step of 700 twips the captions land at 1000, 1700, 2400 and 3100. The combo box at
    // 960 and the number box at 2360 sit 40 above the first and third, and the message box at 3400
    // starts just under the fourth, which ends at 3355. Changing the step or the order of the
    // captions means moving those controls too.
    for (int i = 0; i < smsLabels.size(); ++i)
    {
        QLabel *label = plainLabel(smsLabels[i], this, 300, 1000 + i * 700, 3600, 255);
        label->setObjectName(QStringLiteral("lblSMS%1").arg(i + 1));
        label->setStyleSheet(QStringLiteral("color: rgb(0,128,0);"));
        label->setEnabled(false);
    }
    auto *contacts = new QComboBox(this);
    contacts->setGeometry(Twips::toPixels(3960, 960, 2600, 330));
    auto *number = new QLineEdit(this);
    number->setGeometry(Twips::toPixels(3960, 2360, 2600, 330));
    auto *message = new QPlainTextEdit(this);
    message->setGeometry(Twips::toPixels(300, 3400, 6200, 1300));
    auto *send = new QPushButton(QStringLiteral("&Send Now"), this);
    send->setGeometry(Twips::toPixels(5000, 4900, 1500, 400));
    contacts->setAccessibleName(smsLabels[0]);
    // The drop-down list is a separate widget from the combo box, so it needs the name as well.
    contacts->view()->setAccessibleName(smsLabels[0]);
    number->setAccessibleName(QStringLiteral("Phone number you wish to SMS"));
    message->setAccessibleName(QStringLiteral("Message"));
    for (QWidget *control : std::initializer_list<QWidget *>{contacts, number, message, send})
        control->setEnabled(false);
}
