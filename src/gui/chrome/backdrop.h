#pragma once

#include <QWidget>

// The main window's backdrop (Artwork::paintBackground), painted on demand.
class Backdrop final : public QWidget
{
    Q_OBJECT
public:
    explicit Backdrop(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
