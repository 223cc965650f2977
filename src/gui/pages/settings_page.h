#pragma once

#include <QWidget>

// fraTab6, "Settings": FAQ, About and the version; today only the links the
// service does not offer yet.
class SettingsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    explicit SettingsPage(QWidget *parent);
};
