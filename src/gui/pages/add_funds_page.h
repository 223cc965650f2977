#pragma once

#include <QWidget>

// fraTab4, "Add Funds": the coupon recharge; today only the link the service
// does not offer yet.
class AddFundsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddFundsPage)

public:
    explicit AddFundsPage(QWidget *parent);
};
