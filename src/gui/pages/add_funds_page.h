#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class ProgramState;
class QLineEdit;
class QPushButton;

// fraTab4, "Add Funds": a recharge with a prepaid coupon; the voucher boxes
// are there but disabled, so the coupon is the only way.
class AddFundsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddFundsPage)

public:
    AddFundsPage(ProgramState &state, QWidget *parent);

    // Opening the page: the boxes emptied, the focus in the coupon box.
    void prepare();
    // cmdRecharge, or Enter in the coupon box.
    // The request is awaited: the page waits, the window goes on answering.
    QCoro::Task<void> cmdRecharge_Click();

    QLineEdit *couponBox() const { return m_coupon; }
    QPushButton *rechargeButton() const { return m_recharge; }

signals:
    // After a recharge's notice: the header shows the new balance.
    void balanceChanged(const QString &text);

private:
    void notice(const QString &text);

    ProgramState &m_state;
    QLineEdit *m_coupon = nullptr;    // txtRechargeCoupon
    QLineEdit *m_account = nullptr;   // txtSrcAccount
    QLineEdit *m_pin = nullptr;       // txtSrcPin
    QPushButton *m_recharge = nullptr; // cmdRecharge
};
