#include "TestMain.h"
#include "TestSupport.h"

#include "SchemaDump.h"

#include "database/MailDatabase.h"

#include <QTemporaryDir>

class SchemaTests : public QObject {
    Q_OBJECT
private slots:
    void newDatabaseHasTheCurrentLayout()
    {
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        const QStringList dump = db.pool().readBlocking([](Database &tx) { return dumpSchema(tx); });
        QFile golden(QStringLiteral(QH_TEST_DATA_DIR "/fixtures/schema.golden"));
        if (qEnvironmentVariableIsSet("QH_WRITE_GOLDEN")) {
            QVERIFY(golden.open(QIODevice::WriteOnly));
            golden.write(dump.join(u'\n').toUtf8() + '\n');
            return;
        }
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QStringList expected = QString::fromUtf8(golden.readAll()).trimmed().split(u'\n');
        QCOMPARE(dump, expected);
    }
};

QH_TEST(SchemaTests)
#include "SchemaTests.moc"
