#include "AppTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/AttachmentSource.h"
#include "ui/kit/MessageBodyController.h"
#include "ui/kit/MessageBodyProfile.h"

#include "runtime/Completion.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace {

QByteArray png(const QColor &colour, int side = 40)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Inline images of one message: "red" is red, "held" waits for release().
class FakeImages : public AttachmentSource {
public:
    int requests = 0;
    void release() { m_released.set(); }
    QCoro::Task<QString> attachmentFile(AttachmentRecord) override
    {
        throw std::runtime_error("not used");
        co_return QString();
    }
    QCoro::Task<InlineImage> inlineImage(QString messageId, QString contentId) override
    {
        ++requests;
        if (contentId == u"held")
            co_await m_released.wait();
        if (messageId != u"m1" || (contentId != u"red@x" && contentId != u"held"))
            throw std::runtime_error("no such image");
        co_return InlineImage{png(Qt::red), QStringLiteral("image/png")};
    }

private:
    Completion<void> m_released;
};

// A loopback web server that answers every request with a tiny image and
// remembers the paths asked for.
class CountingServer : public QObject {
public:
    QStringList paths;
    CountingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QList<QByteArray> first = request.left(request.indexOf('\r')).split(' ');
                    if (first.size() >= 2)
                        paths << QString::fromLatin1(first[1]);
                    const QByteArray body = png(Qt::blue, 4);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Catches the addresses the application hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

} // namespace

class MessageBodyTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    FakeImages m_images;
    std::unique_ptr<MessageBodyProfile> m_profile;
    std::unique_ptr<QQuickWindow> m_window;
    UrlCatcher m_catcher;

    QQuickItem *body() { return m_window->property("body").value<QQuickItem *>(); }
    QQuickItem *flickable() { return m_window->property("flickable").value<QQuickItem *>(); }
    MessageBodyController *controller() { return body()->property("controller").value<MessageBodyController *>(); }
    QQuickItem *webView() { return body()->property("webView").value<QQuickItem *>(); }

    // Shows a message and waits until its page has reported a height.
    bool show(const QString &html, const QString &plain = {})
    {
        body()->setProperty("bodyHtml", html.isNull() ? QVariant() : QVariant(html));
        body()->setProperty("bodyPlain", plain.isNull() ? QVariant() : QVariant(plain));
        // A flick that earlier clicks may have left running ends first.
        QMetaObject::invokeMethod(flickable(), "cancelFlick");
        flickable()->setProperty("contentY", 0);
        // Showing or hiding the quote drops the height until the next report;
        // these messages have no quote, so the document stays.
        body()->setProperty("showsQuote", !body()->property("showsQuote").toBool());
        if (controller()->height() != MessageBodyController::initialHeight)
            return false;
        return spinUntil([&] { return controller()->height() > MessageBodyController::initialHeight; }, 20000);
    }
    QImage grab() { return AppTestSupport::grab(m_window.get()); }
    QRect bodyRect()
    {
        QQuickItem *web = webView();
        return web->mapRectToScene(QRectF(0, 0, web->width(), web->height())).toRect();
    }
    // Waits until some pixel of the visible body passes `test`.
    bool waitForPixel(const std::function<bool(const QColor &)> &test, int timeoutMs = 20000)
    {
        return spinUntil(
            [&] {
                const QImage image = grab();
                const QRect area = bodyRect().intersected(image.rect());
                for (int y = area.top(); y < area.bottom(); y += 2) {
                    for (int x = area.left(); x < area.right(); x += 2) {
                        if (test(image.pixelColor(x, y)))
                            return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
        m_profile = std::make_unique<MessageBodyProfile>();
        m_profile->setSource(&m_images);
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/BodyGallery.qml")));
        QVariantMap properties{{QStringLiteral("bodyProfile"), QVariant::fromValue(m_profile.get())}};
        m_window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_catcher, "open");
    }
    void cleanupTestCase()
    {
        for (const char *scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_window.reset();
        m_profile.reset();
        m_app.reset();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }
    void init()
    {
        m_catcher.urls.clear();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    void inlineImagesRender()
    {
        QVERIFY(show(QStringLiteral("<p>Logo:</p><img src=\"quernhold-cid://m1/red%40x\" width=\"80\" height=\"80\">"
                                    "<img src=\"quernhold-cid://m1/missing\" width=\"20\" height=\"20\">")));
        QVERIFY(waitForPixel(isRed));
        // The card is white and the image sits inside it.
        AppTestSupport::saveScreenshot(grab(), QStringLiteral("body-inline-image"));
        QVERIFY(m_images.requests >= 2);
    }

    void remoteFetchesOtherThanImagesAreBlocked()
    {
        CountingServer server;
        const QString base = server.base();
        QVERIFY(show(QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\">"
                                    "<style>@font-face { font-family: X; src: url(%1/font.woff); }"
                                    " p { font-family: X; }</style>"
                                    "<p>Remote things</p><iframe src=\"%1/frame.html\"></iframe>"
                                    "<link rel=\"prefetch\" href=\"%1/prefetch\">"
                                    // Images that nothing shows: asked for, they would tell the sender
                                    // the mail was opened.
                                    "<link rel=\"preload\" as=\"image\" href=\"%1/preload.png\">"
                                    "<LINK REL=preload AS=image IMAGESRCSET=\"%1/srcset.png 1x\">"
                                    "<link rel=\"icon\" href=\"%1/icon.png\">"
                                    "<video src=\"%1/movie.mp4\"></video>"
                                    "<img src=\"%1/image.png\" width=\"4\" height=\"4\">")
                         .arg(base)));
        // The remote image loads (the sentinel); nothing else is ever asked for.
        QVERIFY(spinUntil([&] { return server.paths.contains(QStringLiteral("/image.png")); }, 20000));
        QTest::qWait(200);
        QCOMPARE(server.paths, QStringList{QStringLiteral("/image.png")});
        // What the page still asks for (the font, the frame, the media) is refused on the way; the link
        // elements never ask. Under load the page may ask after the image has come.
        QTRY_VERIFY2_WITH_TIMEOUT(m_profile->blockedCount() >= 2,
                                  qPrintable(QString::number(m_profile->blockedCount())), 15000);
        QCOMPARE(server.paths, QStringList{QStringLiteral("/image.png")});
    }

    void linksLeaveTheView()
    {
        CountingServer server;
        QVERIFY(show(QStringLiteral("<style>a, button { display: block; height: 40px; margin: 0; }</style>"
                                    "<a id=\"js\" href=\"javascript:document.body.innerHTML=''\">script</a>"
                                    "<form method=\"post\" action=\"%1/post\"><button>Send form</button></form>"
                                    "<a href=\"%1/new\" target=\"_blank\">new window</a>"
                                    "<a href=\"https://example.com/page?x=1\">web</a>"
                                    "<a href=\"https://example.com/ready\">ready</a>"
                                    "<div style=\"height: 8px; background: #00c000\"></div>")
                         .arg(server.base())));
        // The engine drops input to a new page until it has drawn it, and
        // keeps the old page on screen meanwhile: the green bar that only
        // this page has says it is drawn.
        QVERIFY(waitForPixel([](const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }));
        QQuickItem *web = webView();
        auto click = [&](int row) {
            const QPointF at = web->mapToScene(QPointF(20, 20 + 40 * row));
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at.toPoint());
        };
        // Even a drawn page may still drop a click while the machine is slow:
        // a link is clicked again until what it opens reaches the handler
        // (a second click that lands as well opens the same address again).
        auto clickUntilOpened = [&](int row, const QUrl &url) {
            QElapsedTimer sinceClick;
            return spinUntil(
                [&] {
                    if (m_catcher.urls.contains(url))
                        return true;
                    if (!sinceClick.isValid() || sinceClick.elapsed() > 500) {
                        click(row);
                        sinceClick.start();
                    }
                    return false;
                },
                20000);
        };
        const QUrl ready(QStringLiteral("https://example.com/ready"));
        QVERIFY(clickUntilOpened(4, ready));
        const QString before = controller()->document();
        click(0); // javascript: does nothing
        click(1); // the form is never sent
        // A new window: handed to the browser, none opened.
        const QUrl newWindow(server.base() + QStringLiteral("/new"));
        QVERIFY(clickUntilOpened(2, newWindow));
        const QUrl page(QStringLiteral("https://example.com/page?x=1"));
        QVERIFY(clickUntilOpened(3, page));
        // Nothing else was handed out: not the script link, not the form.
        for (const QUrl &url : std::as_const(m_catcher.urls))
            QVERIFY2(url == ready || url == newWindow || url == page, qPrintable(url.toString()));
        QVERIFY(!server.paths.contains(QStringLiteral("/post")));
        QCOMPARE(controller()->document(), before);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
        // The page still shows the document (the script link did not empty it).
        QVERIFY(controller()->height() > 100);
    }

    void tallBodyShowsWhole()
    {
        QVERIFY(show(QStringLiteral("<div style=\"height: 40000px; background: #eeeeee\"></div>"
                                    "<div style=\"height: 60px; background: #ff0000\"></div>")));
        QVERIFY(spinUntil([&] { return controller()->height() >= 40060; }, 20000));
        QCOMPARE(controller()->height(), 40060.0);
        // The view is never taller than what can be seen.
        QVERIFY(webView()->height() <= flickable()->height());
        QQuickItem *f = flickable();
        // The column around the body lays out its new height only at the
        // window's next polish: until then the scroll view's content height is
        // the old one, and its "bottom" lies above the body's top.
        QVERIFY(spinUntil([&] { return f->property("contentHeight").toDouble() > controller()->height(); }));
        const double bottom = f->property("contentHeight").toDouble() - f->height();
        // The scroll view settles its new content height first and may put
        // the position back meanwhile.
        QVERIFY(spinUntil([&] {
            f->setProperty("contentY", bottom);
            QTest::qWait(50);
            return f->property("contentY").toDouble() == bottom;
        }));
        const bool shown = waitForPixel(isRed);
        if (!shown)
            AppTestSupport::saveScreenshot(grab(), QStringLiteral("body-40000px-failed"));
        QVERIFY2(shown, qPrintable(QStringLiteral("web y %1 height %2 content y %3 offset %4 content height %5")
                                       .arg(webView()->y())
                                       .arg(webView()->height())
                                       .arg(f->property("contentY").toDouble())
                                       .arg(controller()->pageOffset())
                                       .arg(f->property("contentHeight").toDouble())));
        AppTestSupport::saveScreenshot(grab(), QStringLiteral("body-40000px-end"));
    }

    void wheelScrollsTheConversationAndNeverZooms()
    {
        QVERIFY(show(QStringLiteral("<div style=\"height: 3000px; background: #eeeeee\"></div>")));
        QQuickItem *f = flickable();
        QVERIFY(spinUntil([&] { return f->property("contentHeight").toDouble() > controller()->height(); }));
        const QPointF at = bodyRect().center();
        auto wheel = [&](Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, -480), Qt::NoButton, modifiers,
                              Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(m_window.get(), &event);
        };
        // A held Ctrl neither scrolls nor reaches the page.
        wheel(Qt::ControlModifier);
        QCOMPARE(f->property("contentY").toDouble(), 0.0);
        // Without it the conversation scrolls, and the page follows.
        wheel(Qt::NoModifier);
        QCOMPARE(f->property("contentY").toDouble(), 240.0);
        QVERIFY(spinUntil([&] { return controller()->pageOffset() > 0; }));
        QCOMPARE(webView()->property("zoomFactor").toDouble(), 1.0);
        // Whatever else zooms the page (a pinch) is put back to the
        // interface's zoom.
        webView()->setProperty("zoomFactor", 3.0);
        QCOMPARE(webView()->property("zoomFactor").toDouble(), 1.0);
        // and the interface zoom still reaches the page afterwards.
        InterfaceZoom::shared().setScale(1.5);
        QCOMPARE(webView()->property("zoomFactor").toDouble(), 1.5);
    }

    void largeBodyShows()
    {
        QString text;
        while (text.size() < 3 * 1024 * 1024)
            text += QStringLiteral("A line of a long plain message, number %1.\n").arg(text.size());
        text += QStringLiteral("THE END");
        QVERIFY(show(QString(), text));
        QVERIFY(controller()->document().toUtf8().size() > 3 * 1024 * 1024);
        QVERIFY2(spinUntil([&] { return controller()->height() > 100000; }, 30000),
                 qPrintable(QStringLiteral("height %1").arg(controller()->height())));
    }

    void zoomAndDarkMode_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        for (double scale : {1.0, 2.0}) {
            for (bool dark : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("zoom%1-%2").arg(scale, 0, 'f', 1).arg(dark ? "dark" : "light")))
                    << scale << dark;
        }
    }
    void zoomAndDarkMode()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        // Text follows the appearance: light text on the dark window.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(show(QString(), QStringLiteral("Plain text & <symbols>, %1\nsecond line").arg(tag)));
        const double textHeight = controller()->height();
        // Both lines show, in the appearance's text colour on the window's
        // own background, at the interface's zoom: their tops lie one line
        // height (14px at 1.55) apart. The engine keeps the previous page (a
        // red image, or many lines) on screen until it has drawn this one.
        const QColor background = m_window->color();
        auto isText = [dark](const QColor &c) { return dark ? c.lightness() > 160 : c.lightness() < 90; };
        QList<int> lineTops;
        const bool twoLines = spinUntil(
            [&] {
                const QImage image = grab();
                const QRect area = bodyRect().intersected(image.rect());
                if (image.pixelColor(area.right() - 1, area.bottom() - 1) != background)
                    return false;
                lineTops.clear();
                bool inLine = false;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    bool found = false;
                    for (int x = area.left(); x <= area.right() && !found; ++x) {
                        if (isRed(image.pixelColor(x, y)))
                            return false;
                        found = isText(image.pixelColor(x, y));
                    }
                    if (found && !inLine)
                        lineTops << y;
                    inLine = found;
                }
                return lineTops.size() == 2 && qAbs(lineTops[1] - lineTops[0] - 14 * 1.55 * scale) <= 2;
            },
            20000);
        AppTestSupport::saveScreenshot(grab(), QStringLiteral("body-text-%1").arg(tag));
        QVERIFY(twoLines);
        QVERIFY2(qAbs(lineTops[1] - lineTops[0] - 14 * 1.55 * scale) <= 2,
                 qPrintable(QStringLiteral("lines %1 apart").arg(lineTops[1] - lineTops[0])));
        // HTML stays dark text on its white card.
        QVERIFY(show(QStringLiteral("<h2>Newsletter %1</h2><p>Rich <a href=\"https://example.com\">link</a></p>"
                                    "<img src=\"quernhold-cid://m1/red%40x\" width=\"60\" height=\"60\">")
                         .arg(tag)));
        QVERIFY(waitForPixel(isRed));
        // The 60px image is drawn at the interface's zoom.
        int redWidth = 0;
        QVERIFY2(spinUntil([&] {
                     const QImage image = grab();
                     const QRect area = bodyRect().intersected(image.rect());
                     redWidth = 0;
                     for (int y = area.top(); y <= area.bottom(); ++y) {
                         int run = 0;
                         for (int x = area.left(); x <= area.right(); ++x) {
                             run = isRed(image.pixelColor(x, y)) ? run + 1 : 0;
                             redWidth = std::max(redWidth, run);
                         }
                     }
                     return qAbs(redWidth - 60 * scale) <= 1;
                 }, 20000),
                 qPrintable(QStringLiteral("image %1 pixels wide").arg(redWidth)));
        const QRect web = bodyRect();
        const QImage image = grab();
        QCOMPARE(image.pixelColor(web.right() - 2, web.top() + 2), QColor(Qt::white));
        AppTestSupport::saveScreenshot(image, QStringLiteral("body-html-%1").arg(tag));
        // Heights are in points: twice the zoom, twice the height.
        QVERIFY(textHeight > 20 * scale);
    }

    void cancelledImageRequestIsNeverAnswered()
    {
        QVERIFY(show(QStringLiteral("<p>Waiting</p><img src=\"quernhold-cid://m1/held\" width=\"30\" height=\"30\">")));
        QVERIFY(spinUntil([&] { return m_profile->activeImageRequests() == 1; }, 20000));
        // Another document replaces the page while the image is still coming.
        QVERIFY(show(QStringLiteral("<p>Next message</p>")));
        m_images.release();
        QVERIFY(spinUntil([&] { return m_profile->activeImageRequests() == 0; }, 20000));
        QVERIFY(show(QStringLiteral("<p>Still alive</p>")));
    }
};

QH_TEST(MessageBodyTests)
#include "MessageBodyTests.moc"
