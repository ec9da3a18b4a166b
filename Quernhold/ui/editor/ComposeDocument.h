#pragma once

#include <QTextDocument>

// The editor's text. It never fetches a resource: a text from the clipboard,
// a drop or a stored draft could otherwise make it read a local file or ask a
// server for an image (the text system loads the images it meets).
class ComposeDocument : public QTextDocument {
    Q_OBJECT

public:
    explicit ComposeDocument(QObject *parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
