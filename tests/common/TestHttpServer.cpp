/*
 * Records requests that FakeHttpServer has parsed and answers them from per-path scripts. handle()
 * stores the request, takes a reply from nextReply() and then resets, holds or sends it, possibly
 * after a delay. A flag shared by the sending and the done callbacks tells an answered request
 * from an abandoned one.
 */
#include "TestHttpServer.h"

#include <QTimer>

TestHttpServer::TestHttpServer(QObject *parent) : QObject(parent)
{
    server_.setHandler([this](const HttpRequest &request, std::shared_ptr<HttpReply> reply) {
        handle(request, std::move(reply));
    });
    QString error;
    if (!server_.listen(0, &error))
        qFatal("test server cannot listen: %s", qPrintable(error));
}

TestHttpServer::~TestHttpServer()
{
    // Hung replies end with the server; none of them counts as abandoned then.
    for (const auto &reply : std::as_const(held_))
        reply->setOnDone({});
}

QUrl TestHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TestHttpServer::script(const QByteArray &path, QList<Reply> replies)
{
    scripts_.insert(path, std::move(replies));
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QByteArray &path) const
{
    QList<Request> out;
    for (const Request &r : requests_) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void TestHttpServer::clear()
{
    requests_.clear();
    scripts_.clear();
    fallback_ = Reply{};
    abandoned_ = 0;
}

// Uses up the script except for its last reply: 503, 200 gives 503 once, then 200 for good. A
// missing or empty script gives the fallback.
TestHttpServer::Reply TestHttpServer::nextReply(const QByteArray &path)
{
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->isEmpty())
        return fallback_;
    return it->size() > 1 ? it->takeFirst() : it->first();
}

void TestHttpServer::handle(const HttpRequest &request, std::shared_ptr<HttpReply> reply)
{
    Request recorded;
    // Copies the inherited HttpRequest part; `path` is the field added to it and is filled
    // separately.
    static_cast<HttpRequest &>(recorded) = request;
    recorded.path = request.rawPath;
    requests_.append(recorded);

    const Reply scripted = nextReply(recorded.path);
    if (scripted.action == Reply::Action::Reset) {
        reply->reset();
        return;
    }

    // Until it is answered, a request whose connection the client closes
    // counts as abandoned.
    held_.removeIf([](const std::shared_ptr<HttpReply> &r) { return r->isDone(); });
    // Keeps a hung or delayed reply alive after this function returns; finished ones were dropped
    // just above.
    held_.append(reply);
    // On the heap, because both callbacks outlive this call.
    const auto answered = std::make_shared<bool>(false);
    reply->setOnDone([this, answered] {
        if (!*answered)
            ++abandoned_;
    });
    if (scripted.action == Reply::Action::Hang)
        return;

    HttpResponse response = HttpResponse::json(scripted.status, scripted.body);
    for (const auto &header : scripted.headers) {
        // Replaces the JSON type set above instead of adding a second Content-Type header.
        if (header.first.compare("content-type", Qt::CaseInsensitive) == 0)
            response.contentType = header.second;
        else
            response.headers.append(header);
    }
    // The timer must not keep the reply alive; if it is gone by then, nothing is sent.
    std::weak_ptr<HttpReply> weak = reply;
    const auto send = [weak, answered, response] {
        if (const auto r = weak.lock()) {
            *answered = true;
            // The flag is already set here, so a done callback run by send() does not count an
            // abandonment.
            r->send(response);
        }
    };
    if (scripted.delayMs > 0)
        QTimer::singleShot(scripted.delayMs, this, send);
    else
        send();
}
