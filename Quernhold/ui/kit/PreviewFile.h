#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the preview window shows of one local file: a picture, a PDF, text,
// or only its name with an "Open" action.
class PreviewFile : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString filename READ filename NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool mayRun READ mayRun NOTIFY changed)

public:
    using QObject::QObject;

    // Text files longer than this show their beginning only.
    static constexpr qint64 maxTextBytes = 2 * 1024 * 1024;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    // "image", "pdf", "text" or "other", from the file's content and name.
    QString kind() const { return m_kind; }
    QString filename() const;
    QString symbol() const;
    QString text() const { return m_text; }
    bool mayRun() const;

    // In its default application; a file that could run is never opened from
    // here without the caller's confirmation.
    Q_INVOKABLE void openExternally() const;

signals:
    void changed();

private:
    QUrl m_url;
    QString m_kind = QStringLiteral("other");
    QString m_mime;
    QString m_text;
};
