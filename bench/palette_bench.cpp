// The command palette and the conversation printer:
// - a typed character to the filtered list (the palette's model rebuilt
//   from the store and filtered) with 500 user labels (target: median at
//   most 16 ms);
// - opening the palette to its first frame in a window (target: median at
//   most 100 ms);
// - a conversation of 50 messages of 10 KB HTML each built and laid out for
//   print (target: median at most 1 s), and written to a PDF file (target:
//   median at most 2 s).
//
// Needs a display (run it through scripts/with-xvfb.sh without one).
// Usage: palette_bench [RUNS]   (default 20)

#include "BenchSupport.h"
#include "Figures.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "shell/QuernholdApp.h"
#include "store/MailStore.h"
#include "ui/mainwindow/CommandListModel.h"
#include "ui/mainwindow/ThreadPrinter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPrinter>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// Measures three things in one process, one after the other: filtering the palette's model without
// a window, opening the palette in a small QML window, and laying out and writing a generated
// conversation. The first two share one store, filled with labels before it launches, so its
// loading must finish before any timing begins. Missed targets are only printed; the exit code
// tells of bad usage or of a step that failed. The macro pulls in the statically linked QML module
// that the window imports.
Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

// Prints the verdict but returns nothing, so a missed target does not change the exit code.
void report(const char *what, const Figures &f, double target)
{
    std::printf("%s: median %.2f ms, p90 %.2f ms (target median <= %.0f ms: %s)\n", what, f.median(), f.percentile(0.9),
                target, f.median() <= target ? "met" : "NOT met");
}

// Builds the conversation in memory, without the database or the store. All 50 messages carry the
// same body.
ThreadDetail conversation()
{
    QString html;
    int paragraph = 0;
    // Whole paragraphs are added until the limit is reached, so the body ends slightly above
    // 10,240 characters.
    while (html.size() < 10 * 1024)
        html += QStringLiteral("<p style=\"font-family: Georgia\">Paragraph %1: <b>lorem</b> ipsum dolor sit amet, "
                               "consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.</p>")
                    .arg(++paragraph);
    ThreadDetail detail;
    detail.summary.record.id = QStringLiteral("t");
    detail.summary.record.subject = QStringLiteral("A long conversation");
    for (int i = 0; i < 50; ++i) {
        MessageDetail m;
        m.message.id = QString::number(i);
        // Dates rise by 60,000 per message, from 1,700,000,000,000 for the first to
        // 1,700,002,940,000 for the last, so no two are equal.
        m.message.internalDate = 1'700'000'000'000 + i * 60'000;
        m.message.fromName = QStringLiteral("Sender %1").arg(i);
        m.message.fromEmail = QStringLiteral("sender%1@example.com").arg(i);
        m.message.toRecipients = QStringLiteral("me@example.com");
        m.message.bodyHtml = html;
        detail.messages.append(m);
    }
    return detail;
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before the application object is made, since Qt ends the process when it cannot
    // connect to a display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::printf("palette_bench: no display; run it through scripts/with-xvfb.sh\n");
        return 1;
    }
    // Text that is not a number becomes 0, so it gets the usage message just as zero and negative
    // counts do.
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: palette_bench [RUNS]\n");
        return 2;
    }
    QTemporaryDir home;
    // Set before the application objects exist, so that paths looked up through these variables
    // fall in the temporary folder and not in the user's own.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QuernholdApp::prepareProcess();
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QuernholdApp app(nullptr);

    AppConfig root = AppConfig::standard(home.filePath("data"), home.filePath("cache"), BundleInfo{});
    // A loopback address, so requests to the cloud cannot leave this machine.
    root.cloudBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    const AppConfig account = root.account(QStringLiteral("bench-user"));
    Connectivity connectivity(Connectivity::Monitor::None);
    auto backend = Backend::create(account, QStringLiteral("bench-user"), connectivity,
                                   Backend::Options{std::make_shared<EmptyKeychain>()});
    // Slow migrations are finished first, so the labels are written to the completed schema.
    if (backend->database()->hasSlowMigrations())
        blockOn(backend->database()->finishMigrations());
    // Written before the store is made, so the labels are already there when it launches. Their
    // names run from "Projects/Label number 0" to "Projects/Label number 499", which gives the
    // query below text to match.
    backend->database()->pool().writeBlocking([](Database &tx) {
        for (int i = 0; i < 500; ++i)
            tx.execute(QStringLiteral("INSERT INTO labels (id, name, type, label_list_visibility) "
                                      "VALUES (?, ?, 'user', 'labelShow')"),
                       QStringLiteral("Label_%1").arg(i), QStringLiteral("Projects/Label number %1").arg(i));
    });
    MailStore::Options options;
    options.alertSound = [] {};
    MailStore store(backend, options);
    blockOn(store.launch());
    // Without this wait the first typing figures could come from a partly loaded list.
    if (!spin([&] { return store.userLabels().size() == 500; })) {
        std::fprintf(stderr, "palette_bench: the labels did not load\n");
        return 1;
    }

    // Typing: every character of a query, one model update each.
    Figures typing;
    const QString query = QStringLiteral("go to label number 42");
    // Each run starts with a new model and an empty query. The query has 21 characters, so the
    // default 20 runs give 420 figures.
    for (int run = 0; run < runs; ++run) {
        CommandListModel model;
        model.setStore(&store);
        for (qsizetype n = 1; n <= query.size(); ++n) {
            QElapsedTimer timer;
            timer.start();
            // The timer stops as soon as this call returns, so only work done inside it is
            // counted.
            model.setQuery(query.left(n));
            typing.ms.append(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report("a typed character to the filtered list (500 labels)", typing, 16);

    // Opening: the flag as Ctrl+K sets it, to the first frame with the palette.
    QQmlComponent component(&app.engine());
    // The Loader creates the palette when the store's flag turns on and destroys it when the flag
    // turns off. Each opening therefore pays for building the palette again, not just for showing
    // it.
    component.setData(R"(
        import QtQuick
        import Quernhold
        Window {
            id: win
            property MailStore store
            width: 1200; height: 800; visible: true
            Loader {
                anchors.fill: parent
                active: win.store.isCommandPaletteVisible
                sourceComponent: CommandPalette { store: win.store }
            }
        })",
                      QUrl());
    // The store is passed as an initial property because the Loader's binding reads it while the
    // window is being created.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("store"), QVariant::fromValue(&store)}}));
    auto *window = qobject_cast<QQuickWindow *>(object.get());
    if (!window) {
        std::fprintf(stderr, "palette_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Waits for the window to show, so that its own start-up is not charged to the first opening.
    spin([&] { return window->isExposed(); }, 10000);
    Figures opening;
    int frames = 0;
    // The signal can come from the render thread. Naming the window as context makes the lambda
    // run in the window's thread, where the loops below read the counter.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    for (int run = 0; run < runs; ++run) {
        // Taken before the flag changes, so that the frame waited for is one counted after it.
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        store.setCommandPaletteVisible(true);
        if (!spin([&] { return frames > before; }, 10000)) {
            std::fprintf(stderr, "palette_bench: no frame\n");
            return 1;
        }
        opening.ms.append(double(timer.nsecsElapsed()) / 1e6);
        store.setCommandPaletteVisible(false);
        const int closed = frames;
        // Waits for a frame after closing, so that it is not mistaken for the first frame of the
        // next opening.
        spin([&] { return frames > closed; }, 10000);
    }
    report("opening the palette to its first frame", opening, 100);
    // The window holds a pointer to the store, so it goes before the store closes. It also stops
    // drawing before the print timings start.
    object.reset();

    // Printing.
    const ThreadDetail detail = conversation();
    Figures layout;
    Figures pdf;
    // Printing is slow, so it gets a quarter of the runs but at least three: 20 runs give 5, and 8
    // give 3.
    const int printRuns = std::max(3, runs / 4);
    for (int run = 0; run < printRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto document = ThreadPrinter::buildDocument(detail);
        // Lays the text out at the width of the page's printable area, in points.
        document->setTextWidth(ThreadPrinter::sharedPrinter().pageLayout().paintRect(QPageLayout::Point).width());
        // The size itself is not used. Asking for it makes Qt complete the layout, which it
        // otherwise does lazily, so the figure includes it.
        document->documentLayout()->documentSize();
        layout.ms.append(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // Takes the conversation and not the document built above. Every run writes to the same
        // file name in the temporary folder.
        if (!ThreadPrinter::printToPdf(detail, home.filePath(QStringLiteral("bench.pdf")))) {
            std::fprintf(stderr, "palette_bench: no PDF written\n");
            return 1;
        }
        pdf.ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    report("50 messages of 10 KB HTML built and laid out for print", layout, 1000);
    report("the same written to PDF", pdf, 2000);
    // The store works on the backend, so it closes first.
    blockOn(store.close());
    blockOn(backend->close());
    return 0;
}
