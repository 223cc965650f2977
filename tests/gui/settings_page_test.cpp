// The Settings tab: the service's FAQ and About Us documents, shown safely.
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "gui/main_window/main_window.h"
#include "gui/pages/settings_page.h"
#include "test_support.h"

namespace
{
    // Members are built in the order they are declared: the fixture, the reference into its state,
    // the window on that state, then the window's page. The constructor body runs last, so the
    // documents are set when the window already exists, and the tests see them only because the
    // page reads them when a tab or link is clicked.
    class SettingsPageTest : public testing::Test
    {
    protected:
        SettingsPageTest()
        {
            state.identity.setAppVersion(QStringLiteral("1.0.1"));
            state.config.sFaqContent = QStringLiteral("<h1>Questions</h1><p>How do I call?</p>");
            state.config.sAboutContent = QStringLiteral("<p>Kalimbara, prepaid calls.</p>");
        }

        // Sends only the release, straight to the widget, so the links must act on the release
        // alone. sendEvent returns after the event is handled, which lets a test check the page on
        // the next line.
        static void click(QWidget *widget)
        {
            const QPointF at(2, 2);
            QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &release);
        }

        StateFixture fixture;
        ProgramState &state = fixture.state();
        MainWindow main{state};
        SettingsPage *page = main.settingsPage();
    };
}

TEST_F(SettingsPageTest, EnteringTheTabShowsTheFaqAndAboutUsShowsTheVersion)
{
    main.clickTab(MainWindow::settingsTab);
    EXPECT_EQ(page->heading(), u"FAQ");
    EXPECT_TRUE(page->faqView()->toPlainText().contains(QStringLiteral("How do I call?")));
    EXPECT_TRUE(page->versionLine().isEmpty());

    click(page->aboutLink());
    EXPECT_EQ(page->heading(), u"About Us");
    EXPECT_EQ(page->versionLine(), u"Version 1.0.1");
    // isVisibleTo asks whether the view would show if the page did, so the answer does not depend
    // on the window itself being on the screen.
    EXPECT_TRUE(page->aboutView()->isVisibleTo(page));
    EXPECT_FALSE(page->faqView()->isVisibleTo(page));

    // Left on About Us, entered again: the FAQ, with no version line.
    main.clickTab(0);
    main.clickTab(MainWindow::settingsTab);
    EXPECT_EQ(page->heading(), u"FAQ");
    EXPECT_TRUE(page->versionLine().isEmpty());

    // Each click reads the document again; an empty one shows an empty view.
    state.config.sFaqContent.clear();
    click(page->faqLink());
    EXPECT_TRUE(page->faqView()->toPlainText().isEmpty());
}

TEST_F(SettingsPageTest, ADocumentFetchesNothingAndFollowsNoLink)
{
    // A server on this machine that notes every request: none may come.
    QTcpServer listener;
    // No port is given, so the system picks a free one; serverPort() has a value only after this
    // call.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++connections; });
    const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("seen.png"));
    // The picture must really exist: a null image for a missing file would not show that the view
    // refused to read it.
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const QUrl local = QUrl::fromLocalFile(picture);
    state.config.sAboutContent =
        QStringLiteral("<img src=\"%1\"><img src=\"%2picture.png\"><link rel=\"stylesheet\" href=\"%2style.css\">"
                       "<a href=\"%2page\">more</a><script>document.write('x')</script>")
            .arg(local.toString(), remote);
    click(page->aboutLink());
    QTextBrowser *view = page->aboutView();
    view->resize(400, 300);
    // Laying the document out is what makes it ask for its pictures.
    view->document()->adjustSize();
    EXPECT_TRUE(qvariant_cast<QImage>(view->document()->resource(QTextDocument::ImageResource, local)).isNull());
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(view->openLinks());
    EXPECT_FALSE(view->openExternalLinks());
    // Goes past the link handling and asks the view itself to load a remote page.
    view->setSource(QUrl(remote + QStringLiteral("page")));
    waitFor([] { return false; }, 300);
    EXPECT_EQ(connections, 0);

    // A page on this machine, which a plain browser view reads from the disk,
    // and the picture beside it that page names.
    const QString page = folder.filePath(QStringLiteral("page.html"));
    {
        // The inner scope closes the file, so its bytes are on the disk before the view is pointed
        // at it.
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<p>read from the disk</p><img src=\"seen.png\">");
    }
    view->setSource(QUrl::fromLocalFile(page));
    view->document()->adjustSize();
    EXPECT_FALSE(view->toPlainText().contains(QStringLiteral("read from the disk")));
    // Asked for by the relative name, as the page writes it, and then by its full address: neither
    // form may bring the picture.
    EXPECT_TRUE(qvariant_cast<QImage>(view->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("seen.png"))))
                    .isNull());
    EXPECT_TRUE(qvariant_cast<QImage>(view->document()->resource(QTextDocument::ImageResource, local)).isNull());
}
