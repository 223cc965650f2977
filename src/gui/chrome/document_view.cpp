#include "gui/chrome/document_view.h"

#include <QImage>
#include <QTextDocument>

DocumentView::DocumentView(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
}

QVariant DocumentView::loadResource(int type, const QUrl &)
{
    // An empty value of the asked kind, not an invalid one: on an invalid
    // answer the document would read a local file by itself.
    switch (type)
    {
    case QTextDocument::ImageResource:
        return QImage();
    case QTextDocument::StyleSheetResource:
    case QTextDocument::HtmlResource:
    case QTextDocument::MarkdownResource:
        return QString();
    default:
        return QByteArray();
    }
}
