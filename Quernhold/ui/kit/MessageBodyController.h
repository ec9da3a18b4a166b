#pragma once

#include "MessageBodyProfile.h"

#include "database/Records.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlWebChannel>
#include <QUrl>
#include <QVariant>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QtQml/qqmlregistration.h>

// What the page of a body talks to, in a script world of its own (the mail's
// own scripts never run): height reports in, scroll position and colour
// scheme out.
class BodyBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString scheme READ scheme NOTIFY schemeChanged)
    // What text is drawn on: the colour the view stands on.
    Q_PROPERTY(QString background READ background NOTIFY schemeChanged)
    // The page's scroll position in CSS pixels.
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)

public:
    using QObject::QObject;
    QString scheme() const { return m_scheme; }
    QString background() const { return m_background; }
    void setScheme(const QString &scheme, const QString &background);
    double offset() const { return m_offset; }
    void setOffset(double offset);

public slots:
    void report(const QVariant &height);

signals:
    void reported(const QVariant &height);
    void schemeChanged();
    void offsetChanged();

private:
    QString m_scheme = QStringLiteral("light");
    QString m_background = QStringLiteral("#ffffff");
    double m_offset = 0;
};

// The logic of one message body view: its document, its height, and what
// its page may do.
class MessageBodyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageBodyProfile *bodyProfile READ bodyProfile WRITE setBodyProfile NOTIFY bodyProfileChanged)
    // The stored message's bodies; undefined where absent.
    Q_PROPERTY(QVariant bodyHtml READ bodyHtml WRITE setBodyHtml NOTIFY messageChanged)
    Q_PROPERTY(QVariant bodyTrimmed READ bodyTrimmed WRITE setBodyTrimmed NOTIFY messageChanged)
    Q_PROPERTY(QVariant bodyPlain READ bodyPlain WRITE setBodyPlain NOTIFY messageChanged)
    Q_PROPERTY(QVariant snippet READ snippet WRITE setSnippet NOTIFY messageChanged)
    Q_PROPERTY(bool showsQuote READ showsQuote WRITE setShowsQuote NOTIFY showsQuoteChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // The colour behind text bodies (HTML bodies have their white card).
    Q_PROPERTY(QColor canvas READ canvas WRITE setCanvas NOTIFY canvasChanged)
    // Where the visible part of the page starts, in points from its top.
    Q_PROPERTY(double pageOffset READ pageOffset WRITE setPageOffset NOTIFY pageOffsetChanged)
    Q_PROPERTY(bool isRich READ isRich NOTIFY messageChanged)
    Q_PROPERTY(QString document READ document NOTIFY documentChanged)
    Q_PROPERTY(QUrl documentUrl READ documentUrl NOTIFY documentChanged)
    Q_PROPERTY(double height READ height NOTIFY heightChanged)
    Q_PROPERTY(QQmlWebChannel *channel READ channel CONSTANT)
    Q_PROPERTY(QString pageScript READ pageScript CONSTANT)

public:
    explicit MessageBodyController(QObject *parent = nullptr);
    ~MessageBodyController() override;

    static constexpr double initialHeight = 24;

    MessageBodyProfile *bodyProfile() const { return m_profile; }
    void setBodyProfile(MessageBodyProfile *profile);
    QVariant bodyHtml() const;
    void setBodyHtml(const QVariant &text);
    QVariant bodyTrimmed() const;
    void setBodyTrimmed(const QVariant &text);
    QVariant bodyPlain() const;
    void setBodyPlain(const QVariant &text);
    QVariant snippet() const;
    void setSnippet(const QVariant &text);
    void setMessage(const MessageRecord &message);
    bool showsQuote() const { return m_showsQuote; }
    void setShowsQuote(bool shows);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QColor canvas() const { return m_canvas; }
    void setCanvas(const QColor &colour);
    double pageOffset() const { return m_pageOffset; }
    void setPageOffset(double offset);

    bool isRich() const;
    QString document() const { return m_document; }
    QUrl documentUrl() const { return m_documentUrl; }
    double height() const { return m_height; }
    QQmlWebChannel *channel() const { return m_channel; }
    BodyBridge &bridge() { return m_bridge; }
    // Our own script in the page: reports the content height whenever the body
    // resizes or an image loads.
    static QString pageScript();

    Q_INVOKABLE void decideNavigation(QWebEngineNavigationRequest *request);
    Q_INVOKABLE void decideNewWindow(QWebEngineNewWindowRequest *request);

signals:
    void bodyProfileChanged();
    void messageChanged();
    void showsQuoteChanged();
    void zoomChanged();
    void darkChanged();
    void canvasChanged();
    void pageOffsetChanged();
    void documentChanged();
    void heightChanged();

private:
    void rebuild();
    // One of the message's texts from QML (a string, or null for none).
    void setText(std::optional<QString> MessageRecord::*field, const QVariant &text);
    void setHeight(double height);
    void updateScheme();

    QPointer<MessageBodyProfile> m_profile;
    MessageRecord m_message;
    bool m_showsQuote = false;
    double m_zoom = 1;
    bool m_dark = false;
    QColor m_canvas = Qt::white;
    double m_pageOffset = 0;
    QString m_document;
    QUrl m_documentUrl;
    double m_height = initialHeight;
    BodyBridge m_bridge;
    QQmlWebChannel *m_channel;
};
