// The compose form in real windows drawn without a GPU (an X server of its
// own with Mesa's software rasterizer when there is no display):
// - New Message: the store's new draft to the first frame of the form's page
//   in an open window (target: median at most 150 ms);
// - a reply popped out into a window of its own (a quoted message and two
//   attachments, the window's menus included) to its first frame (target:
//   median at most 150 ms);
// - typing in the form's editor on a 10,000-word draft: a key press to the
//   frame that shows it, with the form's change handling (the body handed to
//   the form, the autosave put off) in the same turn (target: p99 at most
//   16 ms).
// Usage: compose_bench [RUNS]   (default 20)

#include "BenchStore.h"
#include "Figures.h"

#include "shell/QuernholdApp.h"
#include "ui/compose/ComposeForm.h"
#include "ui/editor/ComposeTextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

void printFigure(const char *what, const Figures &f, double limit, bool p99)
{
    const double value = p99 ? f.percentile(0.99) : f.median();
    std::printf("%-48s %s %7.2f ms  (median %.2f, max %.2f, n %lld)  limit %.0f ms  %s\n", what, p99 ? "p99" : "median",
                value, f.median(), f.percentile(1.0), qlonglong(f.ms.size()), limit, value <= limit ? "ok" : "OVER");
    std::fflush(stdout);
}

// Runs the event loop until the window shows a new frame; its time in ms.
double untilFrame(QQuickWindow *window, const QElapsedTimer &since)
{
    bool swapped = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    spin([&] { return swapped; }, 5000);
    QObject::disconnect(connection);
    return elapsedMs(since);
}

// 400 paragraphs of 25 words.
QString tenThousandWords()
{
    static const QStringList words = {"the",      "message", "about",  "tomorrow", "meeting", "please", "review",
                                      "attached", "notes",   "before", "we",       "decide",  "budget", "project"};
    QStringList paragraphs;
    int w = 0;
    for (int p = 0; p < 400; ++p) {
        QStringList line;
        for (int i = 0; i < 25; ++i)
            line << words[(w++) % words.size()];
        paragraphs << line.join(u' ') + u'.';
    }
    return paragraphs.join(u'\n');
}

ComposeDraft replyWithQuoteAndFiles(const QTemporaryDir &home)
{
    ComposeDraft draft;
    draft.to = QStringLiteral("\"Doe, Jane\" <jane@example.com>");
    draft.cc = QStringLiteral("Ann <ann@example.com>");
    draft.subject = QStringLiteral("Re: Quarterly numbers");
    draft.body = QStringLiteral("Thanks, the figures look right.");
    draft.threadId = QStringLiteral("t1");
    draft.replyToMessageId = QStringLiteral("m1");
    QString quoted;
    for (int i = 0; i < 60; ++i)
        quoted += QStringLiteral("Line %1 of the earlier message, with the numbers for the quarter.\n").arg(i);
    draft.quote =
        ComposeQuote{QStringLiteral("On 3 March 2026 at 09:12, Jane Doe <jane@example.com> wrote:"), quoted, false};
    for (const QString &name : {QStringLiteral("numbers.csv"), QStringLiteral("summary.pdf")}) {
        OutgoingAttachment file;
        file.id = QUuid::createUuid();
        file.filename = name;
        file.mimeType = QStringLiteral("application/octet-stream");
        file.sizeBytes = 48 * 1024;
        file.source = QUrl::fromLocalFile(home.filePath(name));
        QFile bytes(home.filePath(name));
        if (bytes.open(QIODevice::WriteOnly))
            bytes.write(QByteArray(int(file.sizeBytes), 'x'));
        draft.attachments.append(file);
    }
    return draft;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const char *script = QH_WITH_XVFB;
        execv(script, [&] {
            static std::vector<char *> args;
            args.push_back(const_cast<char *>(script));
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            return args.data();
        }());
        std::perror("with-xvfb");
        return 1;
    }
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: compose_bench [RUNS]\n");
        return 2;
    }
    // One thread draws and times the frames, not held back to a display's
    // refresh: the time is the form's and the drawing's.
    qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QuernholdApp::prepareProcess();
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    QuernholdApp app(nullptr);

    BenchStore account(home.path());
    MailStore &store = *account.store;

    // The main window's content area, holding the page while the store has a draft open.
    QQmlComponent pageComponent(&app.engine());
    pageComponent.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Quernhold
        Window {
            id: root
            required property MailStore store
            property alias page: pages.item
            width: 1100; height: 760; visible: true; color: Theme.content
            Loader {
                id: pages
                anchors.fill: parent
                active: root.store.compose.isOpen
                sourceComponent: ComposeFormView { store: root.store }
            }
        })",
                          QUrl());
    std::unique_ptr<QQuickWindow> main(qobject_cast<QQuickWindow *>(
        pageComponent.createWithInitialProperties({{"store", QVariant::fromValue(&store)}})));
    if (!main) {
        std::fprintf(stderr, "%s\n", qPrintable(pageComponent.errorString()));
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(main.get()))
        return 1;

    Figures page;
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer timer;
        timer.start();
        store.replaceCompose(ComposeDraft{});
        const double ms = untilFrame(main.get(), timer);
        if (!main->property("page").value<QQuickItem *>()) {
            std::fprintf(stderr, "compose_bench: the page did not show\n");
            return 1;
        }
        if (run > 0) // the first run compiles the form's QML
            page.ms << ms;
        main->property("page").value<QQuickItem *>()->property("form").value<ComposeForm *>()->close();
        if (!spin([&] { return !main->property("page").value<QQuickItem *>(); })) {
            std::fprintf(stderr, "compose_bench: the page did not close\n");
            return 1;
        }
        QTest::qWait(50);
    }
    std::printf("compose_bench: figures of %d runs each\n", runs);
    printFigure("New Message page to first frame", page, 150, false);

    // The popped-out reply: a window of its own, as the compose window lays it out.
    QQmlComponent windowComponent(&app.engine());
    windowComponent.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Quernhold
        Window {
            id: window
            required property MailStore store
            required property var draft
            width: 640; height: 560; visible: true; color: Theme.composer
            MailMenuBar { id: menuBar; width: parent.width }
            ComposeFormView {
                anchors.top: menuBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                host: ComposeForm.WindowHost
                store: window.store
                windowDraft: window.draft
            }
        })",
                            QUrl());
    const QVariantMap reply = replyWithQuoteAndFiles(home).toJson().toVariantMap();
    Figures popped;
    for (int run = 0; run < runs + 1; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
            windowComponent.createWithInitialProperties({{"store", QVariant::fromValue(&store)}, {"draft", reply}})));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(windowComponent.errorString()));
            return 1;
        }
        const double ms = untilFrame(window.get(), timer);
        if (run > 0)
            popped.ms << ms;
        window.reset();
        QTest::qWait(50);
    }
    printFigure("reply window (quote, two files) to first frame", popped, 150, false);

    // Typing at the end of a 10,000-word draft on the page.
    ComposeDraft long_;
    long_.to = QStringLiteral("Ann <ann@example.com>");
    long_.subject = QStringLiteral("A long letter");
    long_.body = tenThousandWords();
    store.replaceCompose(long_);
    if (!spin([&] { return main->property("page").value<QQuickItem *>() != nullptr; }))
        return 1;
    auto *pageItem = main->property("page").value<QQuickItem *>();
    auto *form = pageItem->property("form").value<ComposeForm *>();
    ComposeTextView *view = pageItem->findChild<ComposeTextView *>();
    if (!form || !view) {
        std::fprintf(stderr, "compose_bench: no form or editor on the page\n");
        return 1;
    }
    QTest::qWait(300);
    main->requestActivate();
    view->forceActiveFocus();
    QTest::keyClick(main.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(200);
    Figures typing, thread, process;
    for (int i = 0; i < 20 * runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double threadStart = threadCpuMs(), processStart = processCpuMs();
        QTest::keyClick(main.get(), i % 2 ? Qt::Key_Backspace : Qt::Key_A);
        typing.ms << untilFrame(main.get(), timer);
        thread.ms << threadCpuMs() - threadStart;
        process.ms << processCpuMs() - processStart;
    }
    if (form->draft().body.size() < long_.body.size()) {
        std::fprintf(stderr, "compose_bench: the form did not follow the typing\n");
        return 1;
    }
    std::printf("(a draft of %lld characters)\n", qlonglong(form->draft().body.size()));
    printFigure("key to frame in a 10,000-word draft", typing, 16, true);
    std::printf("CPU per key: window thread median %.2f ms (p99 %.2f), process median %.2f ms (p99 %.2f)\n",
                thread.median(), thread.percentile(0.99), process.median(), process.percentile(0.99));
    return 0;
}
