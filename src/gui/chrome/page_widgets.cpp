#include "gui/chrome/page_widgets.h"

#include <QLabel>
#include <QPushButton>

#include "gui/chrome/window_chrome.h"

namespace PageWidgets
{
    QRect pageGeometry()
    {
        return Twips::toPixels(160, 2250, 6885, 5775);
    }

    void preparePage(QWidget *page, int tabIndex)
    {
        page->setObjectName(QStringLiteral("fraTab%1").arg(tabIndex));
        page->setAutoFillBackground(true);
        page->setPalette(QPalette(Qt::white));
    }

    QLabel *plainLabel(const QString &text, QWidget *parent, int left, int top, int width, int height)
    {
        auto *label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(Twips::toPixels(left, top, width, height));
        return label;
    }

    QPushButton *greyButton(const QString &caption, QWidget *page, int left, int top, int width, int height)
    {
        auto *button = new QPushButton(caption, page);
        button->setGeometry(Twips::toPixels(left, top, width, height));
        button->setFont(formFont(9, true));
        button->setFlat(true);
        button->setAutoFillBackground(true);
        button->setStyleSheet(QStringLiteral("background: rgb(224,224,224);"));
        return button;
    }

    QLabel *disabledLink(const QString &text, QWidget *page, int left, int top)
    {
        QLabel *label = plainLabel(text, page, left, top, 2800, 255);
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        label->setEnabled(false);
        return label;
    }
}
