#include "gui/chrome/page_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "gui/chrome/artwork.h"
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

    namespace
    {
        QString levelTip(int index)
        {
            return index == 0 ? QStringLiteral("Speaker volume") : QStringLiteral("Microphone volume");
        }
    }

    QSlider *levelSlider(int index, QWidget *page, int left, int top, int width, int height)
    {
        auto *slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(QStringLiteral("vcSLIDER1_%1").arg(index));
        slider->setRange(0, 100);
        slider->setTickPosition(QSlider::NoTicks);
        slider->setGeometry(Twips::toPixels(left, top, width, height));
        slider->setToolTip(levelTip(index));
        slider->setAccessibleName(slider->toolTip());
        return slider;
    }

    QLabel *levelPicture(int index, QWidget *page, int left, int top, int width, int height)
    {
        auto *picture = new QLabel(page);
        picture->setGeometry(Twips::toPixels(left, top, width, height));
        picture->setPixmap(index == 0 ? Artwork::shortcutIcon(Artwork::Shortcut::AudioWizard, picture->size())
                                      : Artwork::microphoneIcon(picture->size()));
        picture->setToolTip(levelTip(index));
        return picture;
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
