#include "gui/pages/add_funds_page.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/account/recharge.h"
#include "core/state/program_state.h"
#include "gui/chrome/message_dialog.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"

using PageWidgets::plainLabel;

namespace
{
    // A black rule between twip points on one row.
    void rule(QWidget *page, int left, int top, int right, int thickness)
    {
        auto *line = new QFrame(page);
        QRect place = Twips::toPixels(left, top, right - left, 15);
        place.setHeight(thickness);
        line->setGeometry(place);
        line->setAutoFillBackground(true);
        line->setPalette(QPalette(Qt::black));
    }
}

AddFundsPage::AddFundsPage(ProgramState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    PageWidgets::preparePage(this, 4);
    const QString green = QStringLiteral("color: rgb(0,128,0);");

    QLabel *title = plainLabel(QStringLiteral("Recharge"), this, 360, 120, 1215, 375);
    title->setObjectName(QStringLiteral("lblRecharge"));
    title->setFont(formFont(11.25, true, true));
    QLabel *agent = plainLabel(QStringLiteral("Find Local Agent"), this, 3000, 120, 2055, 375);
    agent->setObjectName(QStringLiteral("lblFindLclAgent"));
    agent->setFont(formFont(11.25, true, true));
    agent->setEnabled(false);
    // Each group in one size, even where a face wider than the designed one
    // must be made smaller to fit (the main window would shrink each on its own).
    fitTextsToWidths({title, agent});
    rule(this, 10, 960, 6875, 2);

    const struct
    {
        const char *name;
        const char *caption;
        int left, top, width;
        bool enabled;
    } labels[] = {
        {"lblRecharge1", "Enter Coupon or Voucher Account", 360, 540, 6255, true},
        // Up to their boxes rather than the designed 1575 and 1695: a face
        // wider than Tahoma then needs less shrinking for the whole group.
        {"lblRecharge2", "Coupon Number", 360, 1200, 1755, true},
        {"lblRecharge4", "Voucher Account", 360, 2640, 1755, false},
        {"lblRecharge5", "Voucher Pin", 360, 3360, 1755, false},
    };
    QList<QWidget *> fieldLabels;
    for (const auto &place : labels)
    {
        QLabel *label = plainLabel(QString::fromLatin1(place.caption), this, place.left, place.top, place.width, 375);
        label->setObjectName(QString::fromLatin1(place.name));
        label->setFont(formFont(9.75, true));
        label->setStyleSheet(green);
        label->setEnabled(place.enabled);
        fieldLabels << label;
    }
    fitTextsToWidths(fieldLabels);
    rule(this, 400, 2160, 2880, 1);
    rule(this, 4005, 2160, 6485, 1);
    QLabel *orLabel = plainLabel(QStringLiteral("OR"), this, 3120, 2040, 615, 375);
    orLabel->setObjectName(QStringLiteral("lblRecharge3"));
    orLabel->setAlignment(Qt::AlignCenter);
    orLabel->setFont(formFont(11.25, true));
    orLabel->setStyleSheet(green);
    rule(this, 10, 3960, 6875, 2);

    m_coupon = new QLineEdit(this);
    m_coupon->setObjectName(QStringLiteral("txtRechargeCoupon"));
    m_coupon->setGeometry(Twips::toPixels(2160, 1200, 3735, 375));
    m_coupon->setFont(formFont(11.25, false));
    // Enter presses Recharge, the page's default button.
    connect(m_coupon, &QLineEdit::returnPressed, this, &AddFundsPage::cmdRecharge_Click);
    m_account = new QLineEdit(this);
    m_account->setObjectName(QStringLiteral("txtSrcAccount"));
    m_account->setGeometry(Twips::toPixels(2160, 2640, 3735, 375));
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("txtSrcPin"));
    m_pin->setGeometry(Twips::toPixels(2160, 3360, 3735, 375));
    m_pin->setEchoMode(QLineEdit::Password);
    m_coupon->setAccessibleName(QStringLiteral("Coupon Number"));
    m_account->setAccessibleName(QStringLiteral("Voucher Account"));
    m_pin->setAccessibleName(QStringLiteral("Voucher Pin"));
    for (QLineEdit *box : {m_account, m_pin})
        box->setEnabled(false);

    m_recharge = PageWidgets::greyButton(QStringLiteral("&Recharge"), this, 2892, 4080, 1100, 375);
    m_recharge->setObjectName(QStringLiteral("cmdRecharge"));
    connect(m_recharge, &QPushButton::clicked, this, &AddFundsPage::cmdRecharge_Click);
}

void AddFundsPage::prepare()
{
    for (QLineEdit *box : {m_coupon, m_account, m_pin})
        box->clear();
    m_coupon->setFocus();
}

void AddFundsPage::notice(const QString &text)
{
    // The page's wait pointer goes first: a notice never opens under it.
    restoreWaitPointer(this);
    ShowMessage(text, window(), true, QStringLiteral("Ok"));
}

QCoro::Task<void> AddFundsPage::cmdRecharge_Click()
{
    if (!m_recharge->isEnabled())
        co_return;
    m_recharge->setEnabled(false);
    showWaitPointer(this);

    const QString coupon = m_coupon->text().trimmed();
    if (coupon.isEmpty())
    {
        notice(QStringLiteral("You need to enter coupon number."));
        m_coupon->setFocus();
        m_recharge->setEnabled(true);
        co_return;
    }

    const RechargeResult result = co_await rechargeCoupon(m_state, coupon);
    // The program is closing: nothing more to show, the page may be gone.
    if (result.outcome == RechargeResult::Outcome::StoppedForExit)
        co_return;
    notice(result.notice());
    m_recharge->setEnabled(true);
    if (result.outcome != RechargeResult::Outcome::Recharged)
        co_return;
    m_coupon->clear();
    // The new balance shows once the notice is closed.
    co_await finishRecharge(m_state, result);
    // The program began to exit while the refresh ran.
    if (m_state.bExiting)
        co_return;
    emit balanceChanged(m_state.sBalance);
}
