#pragma once

#include <QTextBrowser>

// Shows an HTML document the service sent, and nothing else: it fetches no
// resource (no file, no network address an image or style names), follows no
// link inside itself and cannot be edited. Qt's rich text runs no scripts.
class DocumentView final : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentView)

public:
    explicit DocumentView(QWidget *parent);

    QVariant loadResource(int type, const QUrl &name) override;
};
