/*
 * Pastes a clipboard full of markup, images and addresses into the editor and checks that only
 * plain characters arrive. The result is examined as editor text, as written HTML and as a decoded
 * archive. A local TCP server, started before the tests run, is the target of the remote
 * addresses, so a fetch would show up as a pending connection. A second test puts images into the
 * document directly, past the paste path, and expects their resources to stay unloaded.
 */
#include "TestMain.h"

#include "EditorFixture.h"
#include "ui/editor/ComposeHTML.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMimeData>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

// Nothing pasted or dropped from elsewhere enters the text but its plain
// characters: no markup, script, style, form or remote resource.
class ComposePasteTests : public QObject {
    Q_OBJECT

    QTcpServer server;
    QString hostile;

private slots:
    void initTestCase()
    {
        // The system picks a free port, so the server must be listening before the addresses below
        // are built from it.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        hostile = QStringLiteral("<b>bold</b><script>alert(1)</script><img src=\"%1img.png\" onerror=\"x()\">"
                                 "<p style=\"background:url(%1bg.png)\">styled</p><form action=\"%1f\"><input></form>"
                                 "<link rel=stylesheet href=\"%1s.css\"><a href=\"javascript:x()\">go</a>")
                      .arg(base);
    }

    void onlyPlainTextEnters_data()
    {
        QTest::addColumn<QString>("plain"); // empty: no text/plain on the clipboard
        QTest::addColumn<bool>("html");
        QTest::addColumn<int>("from");
        QTest::addColumn<Text>("after");
        QTest::newRow("HTML only inserts nothing") << QString() << true << 2 << Text{P("ab cd")};
        // The range 0 to 2 selects "ab". With nothing to insert, the selection must not be deleted
        // either.
        QTest::newRow("HTML only over a selection keeps it") << QString() << true << 0 << Text{P("ab cd")};
        QTest::newRow("HTML with plain inserts the plain")
            << QString("bold\r\nstyled go") << true << 2 << Text{P("abbold"), P("styled go cd")};
        QTest::newRow("plain that looks like markup stays text")
            << QString("<img src=x onerror=y()>") << false << 2 << Text{P("ab<img src=x onerror=y()> cd")};
        // U+2029 becomes a paragraph break; U+FFFC, U+FDD0 and NUL are dropped. NUL is appended as
        // a QChar because inside the literal it would end the string early.
        QTest::newRow("the text system's markers are left out")
            << (QString("a\u2029b\uFFFC\uFDD0") + QChar(u'\0') + QChar(u'c')) << false << 2
            << Text{P("aba"), P("bc cd")};
    }
    void onlyPlainTextEnters()
    {
        QFETCH(QString, plain);
        QFETCH(bool, html);
        QFETCH(int, from);
        QFETCH(Text, after);
        EditorFixture editor(Text{P("ab cd")});
        editor.core.setSelection(from, 2);
        QMimeData data;
        if (html)
            data.setHtml(hostile);
        if (!plain.isNull())
            data.setText(plain);
        data.setImageData(QImage(4, 4, QImage::Format_RGB32));
        // QMimeData::text() falls back to the URLs when no plain text is set, so the HTML-only
        // rows also check that this address is not inserted.
        data.setUrls({QUrl(QStringLiteral("http://127.0.0.1:%1/u").arg(server.serverPort()))});
        editor.core.paste(&data);
        COMPARE_TEXT(editor.text(), after);
        QVERIFY(!ComposeHTML::hasFormatting(*editor.controller.storage()));
        const QString written = ComposeHTML::html(*editor.controller.storage());
        // The quote after onerror= matters: one row pastes onerror=y() as literal text, which may
        // rightly appear in the output.
        for (const char *trace : {"script", "onerror=\"", "127.0.0.1", "style=", "<img", "<b>", "javascript"})
            QVERIFY2(!written.contains(QLatin1String(trace)), trace);
        COMPARE_TEXT(*RichBody::decode(*editor.controller.archive(QString())), after);
        // Laid out and drawn: still no request.
        editor.controller.storage()->documentLayout()->documentSize();
        // The event loop has to run for a while, or a connection attempt could go unnoticed.
        QTest::qWait(50);
        QVERIFY(!server.hasPendingConnections());
    }

    // The document fetches nothing, not even when an image finds its way in.
    void documentNeverFetchesAResource()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("local.png");
        // A real file is written so that the local address has something to load; the null result
        // below then means more than a missing file.
        QImage(8, 8, QImage::Format_RGB32).save(file);
        EditorFixture editor;
        QTextDocument *document = editor.controller.storage();
        const QUrl remote(QStringLiteral("http://127.0.0.1:%1/i.png").arg(server.serverPort()));
        QTextCursor cursor(document);
        cursor.insertImage(QUrl::fromLocalFile(file).toString());
        cursor.insertImage(remote.toString());
        document->documentLayout()->documentSize();
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).isNull());
        QVERIFY(document->resource(QTextDocument::ImageResource, remote).isNull());
        QTest::qWait(50);
        QVERIFY(!server.hasPendingConnections());
    }
};

QH_TEST(ComposePasteTests)
#include "ComposePasteTests.moc"
