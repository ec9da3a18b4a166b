#include "AppTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/AttachmentSource.h"
#include "ui/kit/AttachmentTileModel.h"
#include "ui/kit/ComposeAttachmentChipModel.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Workspace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Keeps the URLs given to open() in call order and does nothing for the other calls, so a test can
// compare the list and no outside program starts.
struct RecordingWorkspace : Workspace {
    QList<QUrl> opened;
    void open(const QUrl &url) override { opened << url; }
    void reveal(const QString &) override {}
    void copyFile(const QString &) override {}
    void copyText(const QString &) override {}
    void beep() override {}
};

// Local copies from the fixture folder, by file name.
class FolderSource : public AttachmentSource {
public:
    QString folder;
    // Counts calls to attachmentFile, including those that then fail. It is not reset between
    // tests, so a test compares it with a value read beforehand.
    int requests = 0;
    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) override
    {
        ++requests;
        const QString path = QDir(folder).filePath(attachment.filename);
        if (!QFile::exists(path))
            throw std::runtime_error("no such attachment");
        co_return path;
    }
    QCoro::Task<InlineImage> inlineImage(QString, QString) override
    {
        throw std::runtime_error("not used");
        // This is not reached, but it makes the function a coroutine. Without it the exception
        // would leave the call itself instead of arriving when the task is awaited.
        co_return InlineImage{};
    }
};

// The colour expected where `colour` is painted at `alpha` on an opaque `base`, rounded per
// channel. Black at 0.05 over white gives 255 * 0.95 = 242.25, so 242. The alpha held in `colour`
// itself is ignored; a caller that wants it passes alphaF().
QColor over(const QColor &colour, qreal alpha, const QColor &base)
{
    auto mix = [alpha](int top, int bottom) { return int(std::lround(top * alpha + bottom * (1 - alpha))); };
    return QColor(mix(colour.red(), base.red()), mix(colour.green(), base.green()), mix(colour.blue(), base.blue()));
}

// Each channel is judged alone: being off by 2 in all three passes by default, being off by 3 in
// one fails.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Depth first, starting with `root` itself, and the first match wins whether or not it is visible.
// It follows visual children, not QObject ownership. `root` must not be null; nullptr means the
// name was not found.
QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

// The result serves both as a place to click and as a place to read in a grabbed image, so the
// tests rely on one image pixel per scene unit.
QRect sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
}

// Whether some pixel of `area` passes `test`.
bool anyPixel(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &test)
{
    // An area wholly outside the image becomes an empty rectangle whose bottom lies above its top,
    // so neither loop runs and the answer is false.
    const QRect inside = area.intersected(image.rect());
    // Every second row and column is read, a quarter of the pixels, so a mark only one pixel wide
    // can be missed. The bounds are inclusive because QRect::bottom() and right() are the last
    // pixels inside.
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            if (test(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

// tagFor(2.0, true) gives "zoom2.0-dark". It names both data rows and screenshots, so a failed row
// can be matched to its picture.
QString tagFor(double scale, bool dark)
{
    return QStringLiteral("zoom%1-%2").arg(scale, 0, 'f', 1).arg(dark ? "dark" : "light");
}

// Makes four rows, each scale in light and in dark. The column names must match the QFETCH names
// in the tests that use them.
void addLooks()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("dark");
    for (double scale : {1.0, 2.0}) {
        for (bool dark : {false, true})
            QTest::newRow(qPrintable(tagFor(scale, dark))) << scale << dark;
    }
}

} // namespace

class AttachmentViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    QTemporaryDir m_dir;
    FolderSource m_source;
    RecordingWorkspace m_workspace;
    std::unique_ptr<QQuickWindow> m_gallery;

    QString fixture(const QString &name) const { return m_dir.filePath(name); }
    // The gallery's root window exposes its items as properties. A name it doesn't have gives
    // nullptr, not an error.
    QQuickItem *galleryItem(const char *name) { return m_gallery->property(name).value<QQuickItem *>(); }
    // Searches the QObject children of the tile, since a window is not among its visual children.
    static QQuickWindow *previewOf(QQuickItem *view)
    {
        return view->findChild<QQuickWindow *>(QStringLiteral("attachmentPreview"));
    }

    // A preview window of its own over `urls`.
    std::unique_ptr<QQuickWindow> openPreview(const QList<QUrl> &urls)
    {
        QQmlComponent component(&m_app->engine());
        component.setData("import Quernhold\nAttachmentPreview {}", QUrl());
        QVariantList list;
        for (const QUrl &url : urls)
            list << url;
        // `urls` is handed over at creation, so the window has its list before it completes. If
        // creation fails the cast yields null, and the caller's QVERIFY stops the test after the
        // warning.
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("urls"), list}})));
        if (!window)
            qWarning("%s", qPrintable(component.errorString()));
        return window;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        AppTestSupport::clearSettings();
        // Set before the application and the gallery are built, so they meet this workspace from
        // the start. It is a plain pointer to a member, which is why cleanupTestCase takes it out
        // again.
        Workspace::setShared(&m_workspace);
        m_source.folder = m_dir.path();

        QImage picture(240, 160, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(fixture(QStringLiteral("red.png"))));
        {
            // The end of this scope destroys the painter and then the writer, which completes the
            // file before a preview reads it. The red upper half is what the preview test looks
            // for.
            QPdfWriter pdf(fixture(QStringLiteral("report.pdf")));
            QPainter painter(&pdf);
            painter.fillRect(QRect(0, 0, pdf.width(), pdf.height() / 2), Qt::red);
        }
        for (const auto &[name, bytes] : std::initializer_list<std::pair<QString, QByteArray>>{
                 {QStringLiteral("notes.txt"), "First line of the notes\nSecond line\n"},
                 {QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(200, '\0')},
                 {QStringLiteral("install.sh"), "#!/bin/sh\necho hello\n"}}) {
            // No execute permission is set on install.sh, so a preview that refuses to open it
            // can't be going by the file's mode.
            QFile file(fixture(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        m_app = std::make_unique<QuernholdApp>(nullptr);
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/AttachmentGallery.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The cast makes the variant hold an AttachmentSource pointer rather than a FolderSource
        // one. The source stays owned by this test object.
        m_gallery.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("source"), QVariant::fromValue(static_cast<AttachmentSource *>(&m_source))}})));
        QVERIFY2(m_gallery, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_gallery.get()));

        auto *chip = galleryItem("chip")->property("model").value<ComposeAttachmentChipModel *>();
        OutgoingAttachment draft;
        // The name has to overflow the chip's 180 points for the truncation check. Neither it nor
        // the stated size matches notes.txt, the file that `source` points to.
        draft.filename = QStringLiteral("Minutes of the meeting with the whole board and every committee.txt");
        draft.mimeType = QStringLiteral("text/plain");
        draft.sizeBytes = 48000;
        draft.source = QUrl::fromLocalFile(fixture(QStringLiteral("notes.txt")));
        chip->setAttachment(draft);
    }
    void cleanupTestCase()
    {
        // The gallery was made by the engine of m_app, so it has to go before the application
        // does.
        m_gallery.reset();
        m_app.reset();
        Workspace::setShared(nullptr);
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }
    void init()
    {
        // Runs before every data row too, so the list compared in previewShowsEachKind holds only
        // that row's clicks.
        m_workspace.opened.clear();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    void tilesAndChips_data() { addLooks(); }
    void tilesAndChips()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        // Away from the tiles, so that none is hovered.
        QTest::mouseMove(m_gallery.get(), QPoint(m_gallery->width() - 2, m_gallery->height() - 2));
        QQuickItem *tile = galleryItem("tile");
        QQuickItem *longTile = galleryItem("longTile");
        QQuickItem *chip = galleryItem("chip");
        QVERIFY(spinUntil([&] { return tile->property("hoverAmount").toDouble() == 0; }));

        // Tiles are always 230 points wide; long names shrink in the middle.
        QCOMPARE(tile->width(), 230 * scale);
        QCOMPARE(longTile->width(), 230 * scale);
        auto *longName = findNamed(longTile, QStringLiteral("filename"));
        QVERIFY(longName->property("truncated").toBool());
        QVERIFY(!findNamed(tile, QStringLiteral("filename"))->property("truncated").toBool());
        // The chip's name never grows past 180 points.
        auto *chipName = findNamed(chip, QStringLiteral("filename"));
        QCOMPARE(chipName->width(), 180 * scale);
        QVERIFY(chipName->property("truncated").toBool());

        // Read after the appearance is applied, so that these are the colours of the look being
        // tested.
        const QColor content = Theme().content();
        const QColor primary = Theme().primary();
        QImage image = AppTestSupport::grab(m_gallery.get());
        AppTestSupport::saveScreenshot(image, QStringLiteral("attachments-") + tagFor(scale, dark));
        const QRect tileRect = sceneRect(tile);
        // The fill: the primary colour faintly over the window, as wide as the tile.
        const QPoint inside(tileRect.left() + int(4 * scale), tileRect.bottom() - int(12 * scale));
        // The sample lies near the lower left corner. At scale 2, a tile with left 40 and bottom
        // 99 is read at (48, 75).
        const QColor rest = image.pixelColor(inside);
        QVERIFY2(near(rest, over(primary, 0.05, content)), qPrintable(rest.name()));
        // right() is the last column inside the tile, so this pixel is just outside and must show
        // the bare window.
        QCOMPARE(image.pixelColor(tileRect.right() + 2, inside.y()), content);
        // The chip stands on the selection colour.
        const QRect chipRect = sceneRect(chip);
        // The selection colour may be translucent, so it is blended with its own alpha; at alpha 1
        // the blend is the colour itself.
        const QColor selection = Theme().selection();
        QVERIFY(near(image.pixelColor(chipRect.left() + int(3 * scale), chipRect.center().y()),
                     over(selection, selection.alphaF(), content)));

        // Under the pointer the fill deepens and the eye shows.
        QTest::mouseMove(m_gallery.get(), tileRect.center());
        QVERIFY(spinUntil([&] { return tile->property("hoverAmount").toDouble() == 1; }));
        image = AppTestSupport::grab(m_gallery.get());
        const QColor hovered = image.pixelColor(inside);
        // Black over white gives 235 here against 242 at rest. That gap is wider than the
        // tolerance of 2, so one state can't pass for the other.
        QVERIFY2(near(hovered, over(primary, 0.08, content)), qPrintable(hovered.name()));
        AppTestSupport::saveScreenshot(image, QStringLiteral("attachments-hovered-") + tagFor(scale, dark));
    }

    void clickingATilePreviewsItsFile()
    {
        QQuickItem *tile = galleryItem("tile");
        QQuickWindow *preview = previewOf(tile);
        QVERIFY(preview);
        QVERIFY(!preview->isVisible());
        const int before = m_source.requests;
        QTest::mouseClick(m_gallery.get(), Qt::LeftButton, {}, sceneRect(tile).center());
        QVERIFY(spinUntil([&] { return preview->isVisible(); }));
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QCOMPARE(m_source.requests, before + 1);
        QCOMPARE(preview->title(), QStringLiteral("red.png"));
        // An exposed window may not have its picture yet, so it is grabbed again until red appears
        // or the wait runs out.
        QVERIFY(spinUntil([&] {
            const QImage image = AppTestSupport::grab(preview);
            return anyPixel(image, image.rect(), isRed);
        }));
        // Closing the window lets the tile preview again.
        preview->close();
        auto *model = tile->property("model").value<AttachmentTileModel *>();
        QVERIFY(spinUntil([&] { return model->previewUrl().isEmpty(); }));
    }

    void previewShowsEachKind_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        // Five files in two looks make ten rows: scale 1 is tried only in light and scale 2 only
        // in dark.
        for (const char *file : {"red.png", "report.pdf", "notes.txt", "archive.zip", "install.sh"}) {
            for (const auto &[scale, dark] : {std::pair{1.0, false}, std::pair{2.0, true}})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QLatin1String(file), tagFor(scale, dark))))
                    << QString::fromLatin1(file) << scale << dark;
        }
    }
    void previewShowsEachKind()
    {
        QFETCH(QString, file);
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        const QUrl url = QUrl::fromLocalFile(fixture(file));
        std::unique_ptr<QQuickWindow> preview = openPreview({url});
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
        QCOMPARE(preview->size(), QSize(int(720 * scale), int(560 * scale)));
        QCOMPARE(preview->title(), file);

        // Null for kinds shown by their content. The branches below check that, and choose the
        // colour that proves the content was drawn.
        QQuickItem *open = findNamed(preview->contentItem(), QStringLiteral("open"));
        std::function<bool(const QColor &)> shows;
        if (file.endsWith(u".png") || file.endsWith(u".pdf")) {
            shows = isRed;
            QVERIFY(!open);
        } else if (file.endsWith(u".txt")) {
            // Text is light on dark or dark on light, so the test flips with the appearance.
            // Lightness runs from 0 to 255.
            shows = [dark](const QColor &c) { return dark ? c.lightness() > 180 : c.lightness() < 80; };
            QVERIFY(!open);
        } else {
            // Other files: their symbol, their name and "Open" in the accent colour.
            const QColor accent = Theme().accent();
            shows = [accent](const QColor &c) { return near(c, accent, 8); };
            QVERIFY(open);
        }
        QImage image;
        // The outcome is kept instead of checked at once, so that the last picture is saved even
        // when the content never appeared.
        const bool shown = spinUntil([&] {
            image = AppTestSupport::grab(preview.get());
            return anyPixel(image, image.rect(), shows);
        });
        AppTestSupport::saveScreenshot(image, QStringLiteral("preview-%1-%2").arg(file, tagFor(scale, dark)));
        QVERIFY(shown);
        QCOMPARE(image.pixelColor(2, 2), Theme().content());

        if (open) {
            // A file that could run is never opened from here.
            const bool runs = file.endsWith(u".sh");
            QCOMPARE(open->isEnabled(), !runs);
            // The window takes the click at once: nothing is left to wait for.
            QTest::mouseClick(preview.get(), Qt::LeftButton, {}, sceneRect(open).center());
            // The click is sent to a disabled button as well. For install.sh the list must stay
            // empty; for archive.zip it must hold exactly the one URL.
            QCOMPARE(m_workspace.opened, runs ? QList<QUrl>{} : QList<QUrl>{url});
        }
    }

    void arrowKeysPageThroughAttachments()
    {
        std::unique_ptr<QQuickWindow> preview = openPreview({QUrl::fromLocalFile(fixture(QStringLiteral("red.png"))),
                                                             QUrl::fromLocalFile(fixture(QStringLiteral("notes.txt"))),
                                                             QUrl::fromLocalFile(fixture(QStringLiteral("archive.zip")))});
        QVERIFY(preview);
        // Key events go to the active window, so paging is tried only after activation.
        preview->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(preview.get()));
        const QStringList titles = {QStringLiteral("red.png"), QStringLiteral("notes.txt"),
                                    QStringLiteral("archive.zip")};
        QCOMPARE(preview->title(), titles[0]);
        // Left at the first and right at the last stay where they are.
        const QList<std::pair<Qt::Key, int>> steps = {{Qt::Key_Left, 0},  {Qt::Key_Right, 1}, {Qt::Key_Right, 2},
                                                      {Qt::Key_Right, 2}, {Qt::Key_Left, 1},  {Qt::Key_Left, 0}};
        for (const auto &[key, index] : steps) {
            // keyClick delivers the event before it returns, and the title is compared without a
            // wait, so paging has to change it at once.
            QTest::keyClick(preview.get(), key);
            QCOMPARE(preview->title(), titles[index]);
        }
        // Escape closes it.
        QTest::keyClick(preview.get(), Qt::Key_Escape);
        QVERIFY(spinUntil([&] { return !preview->isVisible(); }));
    }
};

QH_TEST(AttachmentViewTests)
#include "AttachmentViewTests.moc"
