/*
 * Runs one message body view: it turns the message into a document, registers that with the
 * profile to get a URL, and keeps the view's height, scheme and scroll position in step with the
 * page. Changes to the message or the quote setting go through rebuild(), which replaces the
 * registered document only when its text differs. The page script and the controller meet in the
 * bridge object: heights come in as reports, scheme and offset go out as properties with change
 * signals. Navigation and new-window requests are put to BodyPolicy, whose answer is carried out
 * here.
 */
#include "MessageBodyController.h"

#include "BodyPolicy.h"
#include "MessageBodyDocument.h"
#include "Workspace.h"

#include <QFile>
#include <QQmlWebChannel>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>

namespace {

std::optional<QString> optionalText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// An absent text becomes an invalid variant, which QML sees as undefined.
QVariant variant(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

void BodyBridge::setScheme(const QString &scheme, const QString &background)
{
    // Scheme and background share one signal, since the page applies both together; it is sent
    // once even when both change.
    if (m_scheme == scheme && m_background == background)
        return;
    m_scheme = scheme;
    m_background = background;
    emit schemeChanged();
}

void BodyBridge::setOffset(double offset)
{
    if (m_offset == offset)
        return;
    m_offset = offset;
    emit offsetChanged();
}

void BodyBridge::report(const QVariant &height)
{
    // The value comes from the page and is passed on unchecked; the controller has BodyPolicy
    // judge it.
    emit reported(height);
}

MessageBodyController::MessageBodyController(QObject *parent)
    : QObject(parent), m_channel(new QQmlWebChannel(this))
{
    // The page script looks the bridge up as channel.objects.body, so the two names must stay the
    // same.
    m_channel->registerObject(QStringLiteral("body"), &m_bridge);
    connect(&m_bridge, &BodyBridge::reported, this, [this](const QVariant &report) {
        // The policy gets the current zoom and height along with the report; when it returns
        // nothing, the height stays as it is.
        if (const std::optional<double> next = BodyPolicy::reportedHeight(report, m_zoom, m_height))
            setHeight(*next);
    });
    // The document is built before there is a profile, so setBodyProfile() has one to register.
    rebuild();
}

MessageBodyController::~MessageBodyController()
{
    // The profile pointer is a QPointer and turns null if the profile is destroyed first;
    // otherwise the document is taken out so that it does not outlive its view.
    if (m_profile && !m_documentUrl.isEmpty())
        m_profile->removeDocument(m_documentUrl);
}

void MessageBodyController::setBodyProfile(MessageBodyProfile *profile)
{
    if (m_profile == profile)
        return;
    // The old URL belongs to the old profile, so it must be removed before m_profile and
    // m_documentUrl are overwritten.
    if (m_profile && !m_documentUrl.isEmpty())
        m_profile->removeDocument(m_documentUrl);
    m_profile = profile;
    // Without a profile the URL is empty, which rebuild() takes to mean that nothing is
    // registered.
    m_documentUrl = profile ? profile->addDocument(m_document) : QUrl();
    emit bodyProfileChanged();
    emit documentChanged();
}

QVariant MessageBodyController::bodyHtml() const { return variant(m_message.bodyHtml); }
QVariant MessageBodyController::bodyTrimmed() const { return variant(m_message.bodyTrimmed); }
QVariant MessageBodyController::bodyPlain() const { return variant(m_message.bodyPlain); }
QVariant MessageBodyController::snippet() const { return variant(m_message.snippet); }

void MessageBodyController::setBodyHtml(const QVariant &text)
{
    setText(&MessageRecord::bodyHtml, text);
}

void MessageBodyController::setBodyTrimmed(const QVariant &text)
{
    setText(&MessageRecord::bodyTrimmed, text);
}

void MessageBodyController::setBodyPlain(const QVariant &text)
{
    setText(&MessageRecord::bodyPlain, text);
}

void MessageBodyController::setSnippet(const QVariant &text)
{
    setText(&MessageRecord::snippet, text);
}

void MessageBodyController::setText(std::optional<QString> MessageRecord::*field, const QVariant &text)
{
    // The change is made on a copy, because setMessage() compares the new texts with those still
    // in m_message.
    MessageRecord next = m_message;
    next.*field = optionalText(text);
    setMessage(next);
}

void MessageBodyController::setMessage(const MessageRecord &message)
{
    // Only the four texts count as a change; a message that differs in other fields alone is not
    // stored.
    if (m_message.bodyHtml == message.bodyHtml && m_message.bodyTrimmed == message.bodyTrimmed &&
        m_message.bodyPlain == message.bodyPlain && m_message.snippet == message.snippet)
        return;
    m_message = message;
    // Listeners to this signal already see the new texts and isRich, but still the old document;
    // documentChanged follows from rebuild() if that changes.
    emit messageChanged();
    rebuild();
}

void MessageBodyController::setShowsQuote(bool shows)
{
    if (m_showsQuote == shows)
        return;
    m_showsQuote = shows;
    emit showsQuoteChanged();
    // The old height would hold the view at the size of the other text until
    // the page reports again.
    setHeight(initialHeight);
    rebuild();
}

void MessageBodyController::setZoom(double zoom)
{
    if (m_zoom == zoom)
        return;
    m_zoom = zoom;
    emit zoomChanged();
    setHeight(initialHeight);
    // The offset is in points, so the same offset is another CSS position at the new zoom: 300
    // points are 300 pixels at zoom 1 and 150 at zoom 2.
    setPageOffset(m_pageOffset);
}

void MessageBodyController::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    emit darkChanged();
    updateScheme();
}

void MessageBodyController::setCanvas(const QColor &colour)
{
    if (m_canvas == colour)
        return;
    m_canvas = colour;
    emit canvasChanged();
    updateScheme();
}

void MessageBodyController::setPageOffset(double offset)
{
    // There is no early return for an equal offset: setZoom() calls with the unchanged value and
    // relies on the bridge being updated below.
    const bool changed = m_pageOffset != offset;
    m_pageOffset = offset;
    if (changed)
        emit pageOffsetChanged();
    m_bridge.setOffset(offset / m_zoom);
}

bool MessageBodyController::isRich() const
{
    return MessageBodyDocument::isRich(m_message);
}

void MessageBodyController::rebuild()
{
    // This comes before the early return because a new message can change isRich(), and with it
    // the scheme.
    updateScheme();
    const QString document = MessageBodyDocument::build(m_message, m_showsQuote);
    // An unchanged document keeps its URL, so listeners get no documentChanged and have no cause
    // to load the page again.
    if (document == m_document && !m_documentUrl.isEmpty())
        return;
    m_document = document;
    if (m_profile) {
        // The old document goes before the new one is added, so this controller has at most one
        // registered in the profile.
        if (!m_documentUrl.isEmpty())
            m_profile->removeDocument(m_documentUrl);
        m_documentUrl = m_profile->addDocument(m_document);
    }
    emit documentChanged();
}

void MessageBodyController::setHeight(double height)
{
    if (m_height == height)
        return;
    m_height = height;
    emit heightChanged();
}

void MessageBodyController::updateScheme()
{
    // Mail in HTML stays light on its white card; text follows the application.
    m_bridge.setScheme(!isRich() && m_dark ? QStringLiteral("dark") : QStringLiteral("light"),
                       m_canvas.name(QColor::HexRgb));
}

QString MessageBodyController::pageScript()
{
    // The text is put together once, on first use. Qt's qwebchannel.js must come first, as it
    // defines the QWebChannel the second part constructs. That part sets colours only in pages
    // whose color-scheme meta tag reads "light dark", and applies the current scheme and offset
    // once at the start, since the signals tell only of later changes.
    static const QString script = [] {
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        channel.open(QIODevice::ReadOnly);
        return QString::fromUtf8(channel.readAll()) + QStringLiteral(R"js(
(function () {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var body = channel.objects.body;
        // The root's scrollHeight is never less than the view's height, and
        // the view's new height reaches the page only later: a shorter body
        // would keep the old height. The root's box has the content's height.
        function report() {
            var root = document.documentElement;
            body.report(Math.ceil(Math.max(root.getBoundingClientRect().height, document.body.scrollHeight)));
        }
        function applyScheme() {
            var meta = document.querySelector('meta[name="color-scheme"]');
            if (meta && meta.content === 'light dark') {
                document.documentElement.style.colorScheme = body.scheme;
                document.documentElement.style.backgroundColor = body.background;
            }
        }
        function follow() {
            window.scrollTo(0, body.offset);
        }
        applyScheme();
        body.schemeChanged.connect(applyScheme);
        body.offsetChanged.connect(follow);
        follow();
        new ResizeObserver(report).observe(document.body);
        Array.prototype.forEach.call(document.images, function (image) {
            image.addEventListener('load', report);
        });
        report();
    });
})();
)js");
    }();
    return script;
}

void MessageBodyController::decideNavigation(QWebEngineNavigationRequest *request)
{
    // Navigation types other than a clicked link or a submitted form, such as reloads, stay
    // `other`.
    BodyPolicy::Navigation kind = BodyPolicy::Navigation::other;
    if (request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation)
        kind = BodyPolicy::Navigation::linkClicked;
    else if (request->navigationType() == QWebEngineNavigationRequest::FormSubmittedNavigation)
        kind = BodyPolicy::Navigation::formSubmitted;
    const BodyPolicy::Decision decision =
        BodyPolicy::navigation(request->url(), kind, request->isMainFrame(), m_documentUrl);
    // Opening outside and allowing are separate answers, so a request can be opened externally and
    // still be rejected in the view.
    if (decision.openExternally)
        Workspace::shared().open(*decision.openExternally);
    if (decision.allow)
        request->accept();
    else
        request->reject();
}

void MessageBodyController::decideNewWindow(QWebEngineNewWindowRequest *request)
{
    // Never opened in a window of ours: the request is left unanswered.
    if (const std::optional<QUrl> url = BodyPolicy::newWindow(request->requestedUrl()).openExternally)
        Workspace::shared().open(*url);
}
