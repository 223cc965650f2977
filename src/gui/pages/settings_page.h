#pragma once

#include <QWidget>

class ProgramState;
class QLabel;
class QTextBrowser;

// fraTab6, "Settings": the FAQ and About Us documents the service provides,
// one at a time under a heading, and the program's version under About Us.
class SettingsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    SettingsPage(const ProgramState &state, QWidget *parent);

    // The FAQ link, and every entry of the tab. Each view reads its document
    // again, so content provisioned meanwhile shows.
    void showFaq();
    // The About Us link.
    void showAbout();

    QString heading() const;
    QString versionLine() const; // empty while hidden
    QTextBrowser *faqView() const { return m_faq; }
    QTextBrowser *aboutView() const { return m_about; }
    QLabel *faqLink() const { return m_faqLink; }
    QLabel *aboutLink() const { return m_aboutLink; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const ProgramState &m_state;
    QLabel *m_faqLink = nullptr;   // lblFAQClick
    QLabel *m_aboutLink = nullptr; // lblAboutUsClick
    QLabel *m_heading = nullptr;   // lblSettingHead
    QTextBrowser *m_about = nullptr; // lblAboutText
    QTextBrowser *m_faq = nullptr;   // lblFAQ
    QLabel *m_version = nullptr;     // lblCurVersion
};
