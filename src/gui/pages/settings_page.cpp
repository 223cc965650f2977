/*
 * Builds a page of clickable captions and two document viewers that share one area, and swaps
 * between them. The constructor makes the children, with both viewers and the version line hidden,
 * and routes the two live captions' events through eventFilter. A left click there calls showFaq
 * or showAbout, which load their HTML from the program state, then show one viewer and hide the
 * other. The page keeps a reference to that state, so the state must outlive it.
 */
#include "gui/pages/settings_page.h"

#include <QLabel>
#include <QMouseEvent>

#include "core/state/program_state.h"
#include "gui/chrome/document_view.h"
#include "gui/chrome/page_widgets.h"
#include "gui/chrome/twips.h"
#include "gui/chrome/form_fonts.h"
#include "gui/chrome/keyboard_access.h"

using PageWidgets::plainLabel;

SettingsPage::SettingsPage(const ProgramState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    PageWidgets::preparePage(this, 6);
    m_faqLink = plainLabel(QStringLiteral("FAQ"), this, 360, 120, 615, 255);
    m_faqLink->setObjectName(QStringLiteral("lblFAQClick"));
    m_aboutLink = plainLabel(QStringLiteral("About Us"), this, 1160, 120, 1095, 375);
    m_aboutLink->setObjectName(QStringLiteral("lblAboutUsClick"));
    // A QLabel has no clicked signal, so both links send their events to the page, where
    // eventFilter turns a mouse release into a click.
    for (QLabel *link : {m_faqLink, m_aboutLink})
    {
        link->setFont(formFont(11.25, true, true));
        link->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    // Offered by the service later: shown, and doing nothing.
    const struct
    {
        const char *name;
        const char *caption;
        int left;
    } notYet[] = {{"Label10", "Account Pin", 2440}, {"Label11", "My Info", 4060}, {"Label12", "Open Ticket", 5160}};
    // These captions get no event filter, so a click on them never reaches showFaq or showAbout;
    // disabling them also greys the text.
    for (const auto &link : notYet)
    {
        QLabel *label = plainLabel(QString::fromLatin1(link.caption), this, link.left, 120, 1500, 375);
        label->setObjectName(QString::fromLatin1(link.name));
        label->setFont(formFont(11.25, true, true));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setEnabled(false);
    }

    m_heading = plainLabel(QStringLiteral("Heading"), this, 2400, 600, 2055, 375);
    m_heading->setObjectName(QStringLiteral("lblSettingHead"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setFont(formFont(11.25, true, false, "Verdana"));

    // Below the heading (which the form puts inside the views' area), so both are seen.
    m_about = new DocumentView(this);
    m_about->setObjectName(QStringLiteral("lblAboutText"));
    m_about->setAccessibleName(QStringLiteral("About Us"));
    m_faq = new DocumentView(this);
    m_faq->setObjectName(QStringLiteral("lblFAQ"));
    m_faq->setAccessibleName(QStringLiteral("FAQ"));
    // Both viewers take the same rectangle, so only one may be visible at a time; each show method
    // hides the other.
    for (QTextBrowser *view : {m_about, m_faq})
    {
        view->setGeometry(Twips::toPixels(360, 1020, 6165, 4275));
        view->hide();
    }

    m_version = plainLabel(QString(), this, 2055, 5400, 2775, 255);
    m_version->setObjectName(QStringLiteral("lblCurVersion"));
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setFont(formFont(9.75, true));
    m_version->hide();
}

void SettingsPage::showFaq()
{
    m_heading->setText(QStringLiteral("FAQ"));
    m_faq->setHtml(m_state.config.sFaqContent);
    m_faq->show();
    m_about->hide();
    m_version->hide();
}

void SettingsPage::showAbout()
{
    m_heading->setText(QStringLiteral("About Us"));
    m_version->setText(QStringLiteral("Version ") + m_state.identity.AppVersion);
    m_about->setHtml(m_state.config.sAboutContent);
    m_about->show();
    m_version->show();
    m_faq->hide();
}

QString SettingsPage::heading() const
{
    return m_heading->text();
}

QString SettingsPage::versionLine() const
{
    // isVisibleTo tells whether the line would show if the page did, so the answer holds even
    // while the page itself is hidden; isVisible would then be false.
    return m_version->isVisibleTo(this) ? m_version->text() : QString();
}

bool SettingsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && takesInput(watched))
    {
        if (watched == m_faqLink)
        {
            showFaq();
            return true;
        }
        if (watched == m_aboutLink)
        {
            showAbout();
            return true;
        }
    }
    // Events not handled above go on to the label; returning true would swallow them.
    return QWidget::eventFilter(watched, event);
}
