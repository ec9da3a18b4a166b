// Message bodies: a 200 KB newsletter with 20 inline images, from setting the
// message to the last height its page reports (median over ten messages), and
// the memory of the application and its page processes while switching
// between those ten messages. Needs a display: scripts/bench.sh runs it on
// its own Xvfb server. Prints both figures.
#include "BenchSupport.h"

#include "shell/QuernholdApp.h"
#include "ui/kit/AttachmentSource.h"
#include "ui/kit/MessageBodyController.h"
#include "ui/kit/MessageBodyProfile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Generated pages of HTML go one after another into a single message view in a real window, and
// the event loop is turned by hand until that view's height reports stop. The pages name their
// pictures by address, and the source installed on the view's profile draws them in memory, so no
// mail database is involved. Two rounds pass over the same pages: memory is sampled in both, times
// are kept from the second.
Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

// Inline images made on request: a small picture per Content-ID.
class Images : public AttachmentSource {
public:
    QCoro::Task<QString> attachmentFile(AttachmentRecord) override
    {
        // The co_return below is never reached, but it makes this a coroutine, so the exception
        // travels in the task instead of leaving the call itself.
        throw std::runtime_error("not used");
        co_return QString();
    }
    QCoro::Task<InlineImage> inlineImage(QString, QString contentId) override
    {
        QImage image(120, 80, QImage::Format_RGB32);
        // The remainder keeps the hue within 0 to 359, the range fromHsv accepts. The hash has no
        // seed, so a Content-ID gets the same colour every time.
        image.fill(QColor::fromHsv(int(qHash(contentId) % 360), 160, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return InlineImage{bytes, QStringLiteral("image/png")};
    }
};

QString newsletter(int number)
{
    QString html = QStringLiteral("<table width=\"600\" style=\"margin:auto\"><tr><td>");
    int image = 0;
    // One pass adds roughly 1.5 KB, so the loop runs well over 100 times and all 20 images get in.
    // After that `image` stays at 20, and the later headings repeat that number.
    while (html.size() < 200 * 1024) {
        html += QStringLiteral("<h2>Story %1 of issue %2</h2>").arg(image).arg(number);
        if (image < 20) {
            // The two arg calls fill the lowest markers, %1 and %2, and so leave %40, the escaped
            // @, in place: issue 3, image 5 gives n3/img5%40news. A third arg call would overwrite
            // it.
            html += QStringLiteral("<img src=\"quernhold-cid://n%1/img%2%40news\" width=\"600\" height=\"200\">")
                        .arg(number)
                        .arg(image);
            ++image;
        }
        for (int p = 0; p < 6; ++p)
            html += QStringLiteral("<p style=\"font: 15px Georgia\">Lorem ipsum dolor sit amet, consectetur adipiscing "
                                   "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim "
                                   "ad minim veniam, quis nostrud exercitation ullamco laboris.</p>");
    }
    return html + QStringLiteral("</td></tr></table>");
}

} // namespace

int main(int argc, char **argv)
{
    // Tested before QApplication is built, since that aborts the process when it cannot reach a
    // display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::printf("body_bench: no display; run it through scripts/with-xvfb.sh\n");
        return 1;
    }
    QTemporaryDir home;
    // Set before any application object exists, so that paths looked up later fall inside the
    // temporary folder and not in the user's own settings and caches.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QuernholdApp::prepareProcess();
    QApplication application(argc, argv);
    QuernholdApp app(nullptr);
    // Declared before the profile and the window, and so destroyed after them: the profile is
    // handed a bare pointer to it.
    Images images;
    MessageBodyProfile profile;
    profile.setSource(&images);

    QQmlComponent component(&app.engine());
    component.setData(R"(
        import QtQuick
        import Quernhold
        Window {
            id: win
            property alias body: body
            property MessageBodyProfile bodyProfile
            width: 800; height: 900; visible: true
            Flickable {
                id: flick
                anchors.fill: parent
                contentHeight: body.height
                MessageBodyView { id: body; width: flick.width; height: implicitHeight
                                  bodyProfile: win.bodyProfile; flickable: flick }
            }
        })",
                      QUrl());
    // The profile is passed as an initial property so that it is in place before the view's
    // bindings are first evaluated.
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("bodyProfile"), QVariant::fromValue(&profile)}}));
    if (!window) {
        std::printf("body_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *body = window->property("body").value<QQuickItem *>();
    auto *controller = body->property("controller").value<MessageBodyController *>();

    constexpr int messages = 10;
    std::vector<double> times;
    std::vector<double> memory;
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < messages; ++n) {
            QElapsedTimer timer;
            timer.start();
            double last = -1;
            // Every report counts, not only a change of height: newsletters of
            // one layout end at the height of the one before.
            const auto connection = QObject::connect(&controller->bridge(), &BodyBridge::reported,
                                                     [&] { last = double(timer.nsecsElapsed()) / 1e6; });
            // Set after connecting, so a report sent during this very call is counted too.
            body->setProperty("bodyHtml", newsletter(n));
            // Final: no further report for a second.
            while (timer.elapsed() < 15000 && (last < 0 || double(timer.elapsed()) - last < 1000))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // The lambda refers to locals of this pass, so it must be gone before they are.
            QObject::disconnect(connection);
            if (last < 0) {
                std::printf("body_bench: newsletter %d never reported its height\n", n);
                return 1;
            }
            if (round == 1) // the first round warms the page processes up
                times.push_back(last);
            memory.push_back(treeMegabytes(QCoreApplication::applicationPid()));
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("200 KB newsletter with 20 inline images, set to final height: median %.0f ms (min %.0f, max %.0f; "
                "%d messages; limit 300 ms)\n",
                sorted[messages / 2], sorted.front(), sorted.back(), messages);
    // The baseline comes from the first message of the warming round. The peak covers all 20
    // samples, this one included, so the growth cannot be negative.
    const double first = memory.front();
    const double peak = *std::max_element(memory.begin(), memory.end());
    std::printf("memory of the application and its page processes: first message %.0f MB, highest over %d switches "
                "%.0f MB (+%.0f MB; limit +100 MB)\n",
                first, int(memory.size()) - 1, peak, peak - first);
    return 0;
}
