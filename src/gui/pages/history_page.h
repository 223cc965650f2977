#pragma once

#include <QWidget>

// fraTab3, "History": the call history pages in a chosen time zone; today
// only the links the service does not offer yet.
class HistoryPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryPage)

public:
    explicit HistoryPage(QWidget *parent);
};
