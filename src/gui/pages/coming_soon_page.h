#pragma once

#include <QWidget>

// Contacts, SMS and Call Options: what the service does not offer yet, shown
// as "Coming Soon" over the page's controls, all disabled.
class ComingSoonPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ComingSoonPage)

public:
    enum class Kind
    {
        Contacts,
        Sms,
        CallOptions,
    };

    ComingSoonPage(Kind kind, int tabIndex, QWidget *parent);

private:
    void buildSms();
};
