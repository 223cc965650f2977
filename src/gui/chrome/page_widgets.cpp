/*
 * Builds the controls of a page from twip positions, converted to pixels through Twips. Each
 * builder takes the page as parent, which then owns the control, and returns it for the caller to
 * connect or adjust. The level slider and its picture draw their tip from one helper, so equal
 * indexes give equal wording. Buttons also carry a small event filter that matches their pointer
 * to their enabled state.
 */
#include "gui/chrome/page_widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "gui/chrome/artwork.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"

namespace PageWidgets
{
    // In pixels this is left 11 (160 / 15 = 10.67, rounded), top 150, width 459 and height 385.
    QRect pageGeometry()
    {
        return Twips::toPixels(160, 2250, 6885, 5775);
    }

    // The index only goes into the object name.
    void preparePage(QWidget *page, int tabIndex)
    {
        page->setObjectName(QStringLiteral("fraTab%1").arg(tabIndex));
        page->setAutoFillBackground(true);
        // A palette made from one colour takes it for the window background and works out the
        // other roles from it. The page paints that background itself only because auto-fill is
        // on, and its child controls inherit the palette.
        page->setPalette(QPalette(Qt::white));
    }

    QLabel *plainLabel(const QString &text, QWidget *parent, int left, int top, int width, int height)
    {
        auto *label = new QLabel(text, parent);
        // By default a label guesses the format and would render a text that looks like markup as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(Twips::toPixels(left, top, width, height));
        return label;
    }

    namespace
    {
        // The pointing hand only while the button can be pressed; disabled, it
        // shows its page's pointer (the wait pointer while the page works).
        class HandWhileEnabled final : public QObject
        {
        public:
            using QObject::QObject;

            // Unsetting the cursor makes the button show its parent's again, so a wait pointer set
            // on the page appears over its disabled buttons too.
            static void follow(QWidget *button)
            {
                if (button->isEnabled())
                    button->setCursor(Qt::PointingHandCursor);
                else
                    button->unsetCursor();
            }

        protected:
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // Qt sends this event after the state has changed, also when the button is
                // disabled through its page, so follow() reads the new state.
                if (event->type() == QEvent::EnabledChange)
                    follow(static_cast<QWidget *>(watched));
                // The event is only observed; the button must still receive it to repaint itself.
                return false;
            }
        };
    }

    QPushButton *greyButton(const QString &caption, QWidget *page, int left, int top, int width, int height)
    {
        auto *button = new QPushButton(caption, page);
        button->setGeometry(Twips::toPixels(left, top, width, height));
        button->setFont(formFont(9, true));
        // The light grey face, raised (lit from above, its frame darker below
        // and right; a white edge would vanish on the white page); sunk while
        // pressed; a dotted frame while it has the focus. A flat face read as a label.
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: black; padding: 0px; border: 1px solid rgb(150,150,150);"
                           " border-right-color: rgb(90,90,90); border-bottom-color: rgb(90,90,90); border-radius: 2px;"
                           " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                           " stop:0 rgb(244,244,244), stop:1 rgb(210,210,210)); }"
                           "QPushButton:hover { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                           " stop:0 rgb(250,250,250), stop:1 rgb(222,222,222)); }"
                           "QPushButton:pressed { padding: 2px 0px 0px 2px; border-color: rgb(90,90,90);"
                           " border-right-color: rgb(150,150,150); border-bottom-color: rgb(150,150,150);"
                           " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                           " stop:0 rgb(196,196,196), stop:1 rgb(224,224,224)); }"
                           "QPushButton:focus { outline: 1px dotted black; }"
                           "QPushButton:disabled { color: rgb(140,140,140); border-color: rgb(180,180,180);"
                           " background-color: rgb(224,224,224); }"));
        // Outside a dialog a push button takes Return and Enter only when it is auto-default.
        button->setAutoDefault(true);
        // The button is the filter's parent, so the filter lives exactly as long as the button it
        // watches.
        button->installEventFilter(new HandWhileEnabled(button));
        // Installing the filter sends no event, so the starting pointer is set here.
        HandWhileEnabled::follow(button);
        return button;
    }

    namespace
    {
        // Index 0 is the speaker; every other value gets the microphone text.
        QString levelTip(int index)
        {
            return index == 0 ? QStringLiteral("Speaker volume") : QStringLiteral("Microphone volume");
        }
    }

    QSlider *levelSlider(int index, QWidget *page, int left, int top, int width, int height)
    {
        auto *slider = new QSlider(Qt::Horizontal, page);
        // Index 1, for example, gives "vcSLIDER1_1".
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
        // The icon is requested in the label's pixel size, so the geometry has to be set first.
        picture->setPixmap(index == 0 ? Artwork::shortcutIcon(Artwork::Shortcut::AudioWizard, picture->size())
                                      : Artwork::microphoneIcon(picture->size()));
        picture->setToolTip(levelTip(index));
        return picture;
    }

    // The area is fixed at 2800 by 255 twips, 187 by 17 pixels, and the label does not wrap, so a
    // longer text is cut off.
    QLabel *disabledLink(const QString &text, QWidget *page, int left, int top)
    {
        QLabel *label = plainLabel(text, page, left, top, 2800, 255);
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        // Disabled on its own account, the label stays disabled when its page is disabled and
        // enabled again.
        label->setEnabled(false);
        return label;
    }
}
