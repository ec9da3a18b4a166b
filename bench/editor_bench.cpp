// The compose editor with a formatted 10,000-word draft: how long loading,
// archiving and writing its HTML take (median of repeated runs), and the time
// from a key press to the frame that shows it (p99) at the start, the middle,
// the end and inside a long numbered list, in a real window drawn without a
// GPU (an X server of its own with Mesa's software rasterizer when there is
// no display).

#include "Figures.h"
#include "shell/QuernholdApp.h"
#include "ui/editor/ComposeHTML.h"
#include "ui/editor/ComposeTextView.h"
#include "ui/editor/RichBody.h"
#include "ui/editor/RichTextController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuernholdPlugin)

namespace {

const QStringList words = {"the",      "message", "about",  "tomorrow", "meeting", "please", "review",
                           "attached", "notes",   "before", "we",       "decide",  "budget", "project"};

// 400 paragraphs of 25 words: plain, bold, italic, coloured and linked runs,
// quotes, nested bullets, and a numbered list of 120 items in the last third.
RichBody::Text formattedDraft(int *listStartParagraph)
{
    RichBody::Text text;
    int w = 0;
    for (int p = 0; p < 400; ++p) {
        RichBody::Block block;
        if (p >= 260 && p < 380)
            block.format = {ListKind::number, (p % 7 == 3) ? 1 : 0, false};
        else if (p % 9 == 4)
            block.format = {ListKind::bullet, p % 2, false};
        else if (p % 11 == 5)
            block.format = {std::nullopt, 0, true};
        for (int r = 0; r < 5; ++r) {
            RichBody::Run run;
            QStringList five;
            for (int i = 0; i < 5; ++i)
                five << words[(w++) % words.size()];
            run.text = five.join(' ') + ' ';
            run.bold = r == 1;
            run.italic = r == 2;
            run.colorIndex = r == 3 ? 1 + p % 5 : 0;
            if (r == 4 && p % 5 == 0)
                run.href = QStringLiteral("https://example.com/p%1").arg(p);
            block.runs.append(run);
        }
        text.append(block);
    }
    *listStartParagraph = 260;
    return text;
}

void printFigure(const char *what, const Figures &f, double limit, bool p99)
{
    const double value = p99 ? f.percentile(0.99) : f.median();
    std::printf("%-34s %s %7.2f ms  (median %.2f, max %.2f, n %lld)  limit %.0f ms  %s\n", what, p99 ? "p99" : "median",
                value, f.median(), f.percentile(1.0), qlonglong(f.ms.size()), limit, value <= limit ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const char *script = QH_WITH_XVFB;
        execl(script, script, argv[0], static_cast<char *>(nullptr));
        std::perror("with-xvfb");
        return 1;
    }
    // One thread draws and times the frames.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Frames are not held back to a display's refresh, so the time is the
    // editor's and the drawing's, not the wait for the next refresh.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication application(argc, argv);
    int listStart = 0;
    const RichBody::Text draft = formattedDraft(&listStart);
    const QByteArray rich = RichBody::encode(draft);

    Figures load, archive, html;
    for (int i = 0; i < 31; ++i) {
        QElapsedTimer t;
        t.start();
        RichTextController controller(rich, QString());
        controller.loadIfNeeded();
        load.ms << t.nsecsElapsed() / 1e6;
        t.restart();
        const std::optional<QByteArray> bytes = controller.archive(QString());
        archive.ms << t.nsecsElapsed() / 1e6;
        t.restart();
        const QString out = ComposeHTML::html(*controller.storage());
        html.ms << t.nsecsElapsed() / 1e6;
        if (!bytes || out.isEmpty())
            return 1;
    }
    std::printf("editor_bench: a draft of %lld paragraphs, 10,000 words\n", qlonglong(draft.size()));
    printFigure("load", load, 16, false);
    printFigure("archive", archive, 16, false);
    printFigure("HTML", html, 16, false);

    QuernholdApp app(nullptr);
    RichTextController controller(rich, QString());
    QQmlComponent component(&app.engine());
    component.setData(R"(
        import QtQuick
        import QtQuick.Window
        import Quernhold
        Window {
            id: root
            required property RichTextController controller
            property alias textView: editor.textView
            width: 640; height: 560; visible: true; color: Theme.composer
            RichTextEditor { id: editor; anchors.fill: parent; controller: root.controller }
            FormattingBarOverlay { anchors.fill: parent; controller: root.controller; textView: editor.textView }
        })",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{"controller", QVariant::fromValue(&controller)}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return 1;
    auto *view = qobject_cast<ComposeTextView *>(window->property("textView").value<QObject *>());
    view->forceActiveFocus();
    bool swapped = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    const QTextDocument *doc = controller.storage();

    const auto keyToFrame = [&](const char *what, int position) {
        view->select(position, position);
        // Bring the place into view and let the window settle.
        QTest::keyClick(window.get(), Qt::Key_Right);
        QTest::keyClick(window.get(), Qt::Key_Left);
        QTest::qWait(100);
        Figures f, thread, process;
        for (int i = 0; i < 120; ++i) {
            swapped = false;
            QElapsedTimer t;
            t.start();
            const double threadStart = threadCpuMs(), processStart = processCpuMs();
            QTest::keyClick(window.get(), i % 2 ? Qt::Key_Backspace : Qt::Key_A);
            while (!swapped && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            f.ms << t.nsecsElapsed() / 1e6;
            thread.ms << threadCpuMs() - threadStart;
            process.ms << processCpuMs() - processStart;
        }
        printFigure(what, f, 16, true);
        std::printf("%-34s CPU per key: window thread median %.2f ms (p99 %.2f), process median %.2f ms (p99 %.2f)\n",
                    "", thread.median(), thread.percentile(0.99), process.median(), process.percentile(0.99));
    };
    keyToFrame("key to frame, start", 0);
    keyToFrame("key to frame, middle", doc->characterCount() / 2);
    keyToFrame("key to frame, end", doc->characterCount() - 1);
    keyToFrame("key to frame, numbered list", doc->findBlockByNumber(listStart + 100).position() + 3);
    return 0;
}
