#pragma once

#include <QWidget>

class QMovie;

// "Loading Please Wait ....": shown while the program authenticates and provisions.
class SplashWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SplashWindow)

public:
    explicit SplashWindow(QWidget *parent = nullptr);

private:
    QMovie *m_wait = nullptr;
};
