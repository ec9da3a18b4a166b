/*
 * Checks the way an attachment goes from a click to something on screen or on disk: the symbol,
 * size text and link it shows, the fetch behind an action, and the opening, copying or saving that
 * follows. The models ask a FakeSource for a file path and pass the outcome to the shared
 * Workspace, which is a RecordingWorkspace here, so a test can read back what was opened,
 * revealed, copied or beeped. Fetches may finish later than the call that starts them, so the
 * tests spin until the model is idle before they check the outcome.
 */
#include "TestMain.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"

#include "ui/kit/AttachmentFiles.h"
#include "ui/kit/AttachmentSymbol.h"
#include "ui/kit/AttachmentTileModel.h"
#include "ui/kit/ComposeAttachmentChipModel.h"
#include "ui/kit/Workspace.h"
#include "ui/list/AttachmentChipModel.h"

#include "runtime/Completion.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// Lets std::optional<QString> be a column type in symbol_data() and link_data(), where an empty
// optional stands for no stored MIME type or no account address.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Records what the views ask of the desktop.
struct RecordingWorkspace : Workspace {
    QList<QUrl> opened;
    QStringList revealed;
    QStringList copiedFiles;
    QStringList copiedTexts;
    // The failing actions below add one beep apiece, so a count tells a reported failure from a
    // click that was dropped.
    int beeps = 0;
    void open(const QUrl &url) override { opened << url; }
    void reveal(const QString &path) override { revealed << path; }
    void copyFile(const QString &path) override { copiedFiles << path; }
    void copyText(const QString &text) override { copiedTexts << text; }
    void beep() override { ++beeps; }
};

// Hands out files from a folder; each request waits until release() when
// held, and fails for attachments named "missing".
class FakeSource : public AttachmentSource {
public:
    explicit FakeSource(QString folder)
        : m_folder(std::move(folder))
    {
    }
    // Counted on entry, before any wait or failure: a held or failing request is included, a click
    // the model drops is not.
    int requests = 0;
    bool hold = false;
    // The completion stays set. In tileFetchesOnceAtATime() hold is still true for the last
    // copy(), and that request gets past the wait without a second release().
    void release() { m_released.set(); }

    // A coroutine, so the exception for "missing" is kept in the task and reaches the model where
    // it awaits the result, not where it makes the call. The record is taken by value and
    // therefore lives in the coroutine frame across the wait.
    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) override
    {
        ++requests;
        // Folder and hold are read before the wait, so a test that changes hold affects later
        // requests and not the one already under way.
        const QString folder = m_folder;
        const bool held = hold;
        if (held)
            co_await m_released.wait();
        if (attachment.filename == u"missing")
            throw std::runtime_error("no such attachment");
        const QString path = QDir(folder).filePath(attachment.filename);
        QFile file(path);
        // A file that is already in the folder is returned untouched.
        // saveToDownloadsPicksAFreeName() relies on this to supply its own bytes and permissions.
        if (!file.exists()) {
            file.open(QIODevice::WriteOnly);
            file.write("bytes of " + attachment.filename.toUtf8());
        }
        co_return path;
    }
    QCoro::Task<InlineImage> inlineImage(QString, QString) override
    {
        // The co_return below is not reached, but it makes the function a coroutine, so the
        // exception travels in the task instead of leaving the call directly.
        throw std::runtime_error("not used");
        co_return InlineImage{};
    }

private:
    QString m_folder;
    Completion<void> m_released;
};

// Builds a record in which just the file name and type vary. The fixed message id comes back in
// link(), where the URL fragment has to be "all/18c0ffee".
AttachmentRecord record(const QString &filename, std::optional<QString> mime = std::nullopt)
{
    AttachmentRecord attachment;
    attachment.id = 7;
    attachment.messageId = QStringLiteral("18c0ffee");
    attachment.attachmentId = QStringLiteral("ANGjdJ");
    attachment.filename = filename;
    attachment.mimeType = std::move(mime);
    attachment.sizeBytes = 1234;
    return attachment;
}

} // namespace

class AttachmentTests : public QObject {
    Q_OBJECT

    RecordingWorkspace workspace;
    // Replaced by init() for every test and data row; destroying the old QTemporaryDir removes its
    // folder, so names taken by one test are free again in the next.
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init()
    {
        // Assigning a fresh value empties the lists and the beep count while the object keeps its
        // address, which is what the shared pointer holds.
        workspace = RecordingWorkspace();
        Workspace::setShared(&workspace);
        dir = std::make_unique<QTemporaryDir>();
        // Both folders must exist beforehand: FakeSource opens files in "cache" without creating
        // it, and a save into a folder that does not exist is the failure that
        // saveFailureRevealsNothing() tests.
        QDir(dir->path()).mkpath(QStringLiteral("cache"));
        QDir(dir->path()).mkpath(QStringLiteral("Downloads"));
    }
    // Clears the shared pointer before the workspace member goes away with the test object.
    void cleanup() { Workspace::setShared(nullptr); }

    // The rows fix the order of the rules: the last extension decides first, in any letter case,
    // then the MIME type, and "doc" is left when neither is known. "table.csv" with type image/png
    // is therefore a table, not a photo.
    void symbol_data()
    {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<std::optional<QString>>("mime");
        QTest::addColumn<QString>("symbol");
        using O = std::optional<QString>;
        QTest::newRow("pdf, any case") << "Report.PDF" << O("application/pdf") << "doc.richtext";
        QTest::newRow("last extension only") << "site.tar.gz" << O() << "doc.zipper";
        QTest::newRow("tgz is no archive here") << "data.tgz" << O("application/gzip") << "doc";
        QTest::newRow("zip") << "a.zip" << O() << "doc.zipper";
        QTest::newRow("calendar") << "invite.ics" << O("text/calendar") << "calendar";
        QTest::newRow("extension before type") << "table.csv" << O("image/png") << "tablecells";
        QTest::newRow("numbers") << "budget.numbers" << O() << "tablecells";
        QTest::newRow("image") << "IMG_1.HEIC" << O("image/heic") << "photo";
        // The extension HEIC does not decide by itself, so the type has to, and it is matched with
        // its case. "image/heic" in the row above gives "photo", while "IMAGE/HEIC" falls through
        // to "doc".
        QTest::newRow("type compared as stored") << "IMG_1.HEIC" << O("IMAGE/HEIC") << "doc";
        QTest::newRow("video") << "clip.mov" << O("video/quicktime") << "film";
        QTest::newRow("audio") << "memo.m4a" << O("audio/mp4") << "waveform";
        QTest::newRow("nothing to go by") << "notes" << O() << "doc";
        // The leading dot starts the name and not an extension; with no type either, the result is
        // "doc" and not the PDF symbol.
        QTest::newRow("hidden file has no extension") << ".pdf" << O() << "doc";
    }
    void symbol()
    {
        QFETCH(QString, filename);
        QFETCH(std::optional<QString>, mime);
        QFETCH(QString, symbol);
        QCOMPARE(attachmentSymbol(filename, mime), symbol);
    }

    // Units are powers of 1000. Bytes and kilobytes show no decimals, so 1234 is "1 KB" and 12,500
    // rounds up to "13 KB"; from megabytes on there is one decimal.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kilobytes, decimal") << qint64(1234) << "1 KB";
        QTest::newRow("kilobytes round") << qint64(12'500) << "13 KB";
        QTest::newRow("megabytes") << qint64(1'540'000) << "1.5 MB";
        // The unit has to be chosen with rounding in mind: 999.96 MB would round to "1000.0 MB" at
        // one decimal, so the text moves on to "1.0 GB".
        QTest::newRow("just under a gigabyte") << qint64(999'960'000) << "1.0 GB";
        QTest::newRow("gigabytes") << qint64(2'340'000'000) << "2.3 GB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AttachmentFiles::sizeText(bytes), text);
    }

    void link_data()
    {
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<bool>("exists");
        QTest::newRow("plain address") << std::optional<QString>("ada@example.com") << true;
        // The characters + & = have meaning inside a query. Left unescaped, the ampersand would
        // split the address into two parameters, and the check for a single authuser pair would
        // fail.
        QTest::newRow("plus and ampersand") << std::optional<QString>("a+b&c=d@example.com") << true;
        QTest::newRow("no address yet") << std::optional<QString>() << false;
    }
    void link()
    {
        QFETCH(std::optional<QString>, email);
        QFETCH(bool, exists);
        AttachmentTileModel tile;
        tile.setAttachment(record(QStringLiteral("a.pdf")));
        tile.setAccountEmail(email);
        const QUrl url = tile.link();
        // Without an account address the link is empty, and there is nothing further to check in
        // that row.
        QCOMPARE(!url.isEmpty(), exists);
        if (!exists)
            return;
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/mail/"));
        QCOMPARE(url.fragment(), QStringLiteral("all/18c0ffee"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{QStringLiteral("authuser"), *email}}));
        // The clipboard gets the fully encoded form, so the escapes in the address survive
        // pasting.
        tile.copyLink();
        QCOMPARE(workspace.copiedTexts, QStringList{url.toString(QUrl::FullyEncoded)});
    }

    // A free name comes back unchanged; a taken one gets the lowest free number before its last
    // extension. Each step creates the name just returned, so the next call has to go one further:
    // "invoice.pdf", then "invoice (1).pdf", then "invoice (2).pdf".
    void freeNames()
    {
        const QString folder = dir->filePath(QStringLiteral("Downloads"));
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("invoice.pdf")), QStringLiteral("invoice.pdf"));
        QFile(folder + QStringLiteral("/invoice.pdf")).open(QIODevice::WriteOnly);
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("invoice.pdf")), QStringLiteral("invoice (1).pdf"));
        QFile(folder + QStringLiteral("/invoice (1).pdf")).open(QIODevice::WriteOnly);
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("invoice.pdf")), QStringLiteral("invoice (2).pdf"));
        QFile(folder + QStringLiteral("/notes")).open(QIODevice::WriteOnly);
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("notes")), QStringLiteral("notes (1)"));
        QFile(folder + QStringLiteral("/a.tar.gz")).open(QIODevice::WriteOnly);
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("a.tar.gz")), QStringLiteral("a.tar (1).gz"));
        // A dangling link still takes the name.
        QFile::link(QStringLiteral("/nonexistent"), folder + QStringLiteral("/link.txt"));
        // QFile::exists() follows links and reports false for this one, so the search for a free
        // name cannot rest on that check alone.
        QCOMPARE(AttachmentFiles::freeName(folder, QStringLiteral("link.txt")), QStringLiteral("link (1).txt"));
    }

    // Either the name or the first bytes are enough: "run.sh" has no "#!" line and "readme" has no
    // telling extension, yet both count as able to run.
    void mayRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("runs");
        QTest::newRow("desktop entry") << "x.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << true;
        QTest::newRow("shell script by name") << "run.sh" << QByteArray("echo hi\n") << true;
        QTest::newRow("script by its first line") << "readme" << QByteArray("#!/bin/sh\nrm -rf ~\n") << true;
        // The literal is split after \x7f because E is a hex digit and would be read as part of
        // the escape. The length is passed explicitly: 7 bytes here, 4 for the AppImage and 8 for
        // the PNG header.
        QTest::newRow("ELF program") << "tool" << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << true;
        QTest::newRow("AppImage") << "App.AppImage" << QByteArray("\x7f" "ELF", 4) << true;
        QTest::newRow("PDF") << "a.pdf" << QByteArray("%PDF-1.4\n") << false;
        QTest::newRow("picture") << "a.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << false;
        QTest::newRow("text") << "notes.txt" << QByteArray("hello\n") << false;
    }
    void mayRun()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, runs);
        QFile file(dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the bytes to disk, where mayRun() reads them by path. The file was never
        // marked executable, so the verdict comes from its name and content.
        file.close();
        QCOMPARE(AttachmentFiles::mayRun(file.fileName()), runs);
    }

    // With the source on hold, open() leaves the tile downloading, and whatever is asked of it
    // meanwhile is dropped, not queued. Hence one request, one preview change and no copied file
    // after the release.
    void tileFetchesOnceAtATime()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        source.hold = true;
        AttachmentTileModel tile;
        tile.setSource(&source);
        tile.setAttachment(record(QStringLiteral("report.pdf"), QStringLiteral("application/pdf")));
        QSignalSpy preview(&tile, &AttachmentTileModel::previewUrlChanged);
        tile.open();
        QVERIFY(tile.isDownloading());
        tile.open();   // a second click is dropped
        tile.copy();   // and so is another action meanwhile
        QCOMPARE(source.requests, 1);
        source.release();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        QCOMPARE(preview.size(), 1);
        QCOMPARE(tile.previewUrl(), QUrl::fromLocalFile(dir->filePath(QStringLiteral("cache/report.pdf"))));
        QVERIFY(workspace.copiedFiles.isEmpty());
        QCOMPARE(workspace.beeps, 0);
        // Once done, the next action fetches again.
        tile.copy();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        QCOMPARE(workspace.copiedFiles, QStringList{tile.previewUrl().toLocalFile()});
    }

    // Both actions fail in the fetch, before anything is opened or written, so the two beeps are
    // the sole trace and Downloads stays empty. The wait between them matters: a second action
    // during the first download would be dropped and leave one beep.
    void tileFailureOnlyBeeps()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        AttachmentTileModel tile;
        tile.setSource(&source);
        tile.setAttachment(record(QStringLiteral("missing")));
        tile.setDownloadsFolder(dir->filePath(QStringLiteral("Downloads")));
        tile.openWithDefaultApp();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        tile.saveToDownloads();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        QCOMPARE(workspace.beeps, 2);
        QVERIFY(workspace.opened.isEmpty());
        QVERIFY(workspace.revealed.isEmpty());
        QVERIFY(tile.previewUrl().isEmpty());
        QVERIFY(QDir(dir->filePath(QStringLiteral("Downloads"))).isEmpty());
    }

    // The check comes after the fetch, since it needs the file. For "setup.desktop" the tile emits
    // the local path instead of opening it, and the file is opened once that path is handed to
    // confirmOpen().
    void openingAFileThatCouldRunAsksFirst()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        AttachmentTileModel tile;
        tile.setSource(&source);
        QSignalSpy asked(&tile, &AttachmentTileModel::confirmOpenRequested);
        tile.setAttachment(record(QStringLiteral("setup.desktop")));
        tile.openWithDefaultApp();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        QCOMPARE(asked.size(), 1);
        QVERIFY(workspace.opened.isEmpty());
        tile.confirmOpen(asked[0][0].toString());
        QCOMPARE(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(asked[0][0].toString())});

        tile.setAttachment(record(QStringLiteral("minutes.txt")));
        tile.openWithDefaultApp();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        // The text file opens without a question: the signal count stays at 1 while the opened
        // files go from 1 to 2.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(workspace.opened.size(), 2);
    }

    void saveToDownloadsPicksAFreeName()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        const QString downloads = dir->filePath(QStringLiteral("Downloads"));
        // An executable copy in the cache must not stay executable.
        QFile cached(dir->filePath(QStringLiteral("cache/invoice.pdf")));
        // Placed under the name FakeSource would use, so the fetch returns this file and the saved
        // copy must hold "%PDF" and not the source's default bytes.
        QVERIFY(cached.open(QIODevice::WriteOnly));
        cached.write("%PDF");
        cached.close();
        cached.setPermissions(cached.permissions() | QFile::ExeOwner | QFile::ExeUser);
        // Takes the plain name in Downloads, which pushes the saved copy to "invoice (1).pdf".
        QFile(downloads + QStringLiteral("/invoice.pdf")).open(QIODevice::WriteOnly);

        AttachmentTileModel tile;
        tile.setSource(&source);
        tile.setDownloadsFolder(downloads);
        tile.setAttachment(record(QStringLiteral("invoice.pdf")));
        QSignalSpy saved(&tile, &AttachmentTileModel::saved);
        tile.saveToDownloads();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        const QString expected = downloads + QStringLiteral("/invoice (1).pdf");
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0][0].toString(), expected);
        QCOMPARE(workspace.revealed, QStringList{expected});
        QFile copy(expected);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("%PDF"));
        // Masks out the four execute bits; the copy must have none of them although the cached
        // file has at least the owner's.
        QCOMPARE(copy.permissions() & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    // The fetch succeeds here and the copy fails, because the target folder does not exist. That
    // is reported by saveFailed as well as by the beep.
    void saveFailureRevealsNothing()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        AttachmentTileModel tile;
        tile.setSource(&source);
        tile.setDownloadsFolder(dir->filePath(QStringLiteral("no such folder")));
        tile.setAttachment(record(QStringLiteral("invoice.pdf")));
        QSignalSpy failed(&tile, &AttachmentTileModel::saveFailed);
        tile.saveToDownloads();
        QVERIFY(spinUntil([&] { return !tile.isDownloading(); }));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(workspace.beeps, 1);
        QVERIFY(workspace.revealed.isEmpty());
    }

    // One chip takes both kinds of outgoing attachment in turn: a local file, whose own URL serves
    // as the preview, and a forwarded one, which has to come from the source first.
    void composeChip()
    {
        FakeSource source(dir->filePath(QStringLiteral("cache")));
        ComposeAttachmentChipModel chip;
        chip.setSource(&source);

        // A local file previews at once, without a request.
        OutgoingAttachment local;
        local.filename = QStringLiteral("draft.txt");
        local.mimeType = QStringLiteral("text/plain");
        local.source = QUrl::fromLocalFile(QStringLiteral("/home/u/draft.txt"));
        chip.setAttachment(local);
        chip.preview();
        QVERIFY(!chip.isLoading());
        QCOMPARE(chip.previewUrl(), QUrl::fromLocalFile(QStringLiteral("/home/u/draft.txt")));
        QCOMPARE(source.requests, 0);
        QCOMPARE(chip.removeHelp(), QStringLiteral("Remove draft.txt"));

        // A forwarded attachment is fetched, once at a time.
        chip.setPreviewUrl({});
        source.hold = true;
        chip.setAttachment(OutgoingAttachment::fromOriginal(record(QStringLiteral("photo.jpg"), QStringLiteral("image/jpeg"))));
        QCOMPARE(chip.symbol(), QStringLiteral("photo"));
        chip.preview();
        // Dropped, because the first preview() is still held; the request count below stays at 1.
        chip.preview();
        QVERIFY(chip.isLoading());
        QCOMPARE(source.requests, 1);
        source.release();
        QVERIFY(spinUntil([&] { return !chip.isLoading(); }));
        QCOMPARE(chip.previewUrl(), QUrl::fromLocalFile(dir->filePath(QStringLiteral("cache/photo.jpg"))));
    }

    // A row's chip: a failed download sounds the alert, opens nothing and
    // leaves the chip ready, so the next click fetches again.
    void rowChipFailureBeepsAndTheChipWorksAgain()
    {
        StoreFixture f;
        f.addThread(QStringLiteral("t1"), {SystemLabel::inbox}, 1);
        // The name "missing" makes FakeSource throw. The row is inserted before launched(), so the
        // store finds it when it starts.
        f.sql(QStringLiteral("INSERT INTO attachments (message_id, attachment_id, filename, mime_type, size_bytes, "
                             "is_inline) VALUES ('t1-m1', 'a1', 'missing', 'application/pdf', 10, 0)"));
        f.sql(QStringLiteral("UPDATE threads SET has_attachments = 1 WHERE id = 't1'"));
        MailStore &s = f.launched();
        // The summary arrives some time after the launch, so its presence is tested before its
        // attachments are read.
        QVERIFY(spinUntil([&] {
            return s.summary(QStringLiteral("t1")) && !s.summary(QStringLiteral("t1"))->attachments.isEmpty();
        }));

        FakeSource source(dir->filePath(QStringLiteral("cache")));
        AttachmentChipModel chip;
        chip.setSource(&source);
        chip.setStore(&s);
        // The chip finds its attachment by thread and position, both set by property name; index 0
        // is the one attachment inserted above.
        chip.setProperty("threadId", QStringLiteral("t1"));
        chip.setProperty("index", 0);
        QSignalSpy downloading(&chip, &AttachmentChipModel::isDownloadingChanged);

        chip.open();
        // Each download changes the flag twice, on and off. Waiting for 2 changes here and 4 after
        // the second click proves that the download ran; the flag alone is also false before it
        // starts.
        QVERIFY(spinUntil([&] { return downloading.count() == 2 && !chip.isDownloading(); }));
        QCOMPARE(workspace.beeps, 1);
        QVERIFY(!chip.hasPreview());
        QVERIFY(workspace.opened.isEmpty());

        // The same failure again: a second request, a second beep.
        chip.open();
        QVERIFY(spinUntil([&] { return downloading.count() == 4 && !chip.isDownloading(); }));
        QCOMPARE(source.requests, 2);
        QCOMPARE(workspace.beeps, 2);

        // Once the file can be had, the same chip opens its preview.
        f.sql(QStringLiteral("UPDATE attachments SET filename = 'plan.pdf' WHERE attachment_id = 'a1'"));
        // The chip reads the attachment through the store, so the click has to wait until the
        // store shows the new name; before that it would ask for "missing" again.
        QVERIFY(
            spinUntil([&] { return s.summary(QStringLiteral("t1"))->attachments.value(0).filename == u"plan.pdf"; }));
        chip.open();
        QVERIFY(spinUntil([&] { return chip.hasPreview(); }));
        QCOMPARE(chip.previewUrl(), QUrl::fromLocalFile(dir->filePath(QStringLiteral("cache/plan.pdf"))));
        QCOMPARE(source.requests, 3);
        QCOMPARE(workspace.beeps, 2);
        QVERIFY(!chip.isDownloading());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included after it to
// supply the meta-object code.
QH_TEST(AttachmentTests)
#include "AttachmentTests.moc"
