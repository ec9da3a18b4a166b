/*
 * Tests the pane that lists the labels, switches them and sorts the inbox by them. A test starts
 * an action on the model and then plays the service's part: it reports progress through the
 * recorded sort, completes or fails it, and reads the phase, status line and error from the model.
 * Answers have to be scripted before the action that asks for them, and the event loop has to run
 * before a finished call shows in the model. The lists are tested apart from this, by handing over
 * labels and comparing the rows.
 */
#include "SettingsSmartLabelFake.h"
#include "TestMain.h"

#include "ui/settings/SmartLabelRowsModel.h"
#include "ui/settings/SmartLabelsPaneModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {
// A pane model joined to its own fake service. The fake is declared first and so outlives the
// model, whose service callbacks point into it. The pointer lets a test destroy the model early.
struct Pane {
    FakeSmartLabels labels;
    std::unique_ptr<SmartLabelsPaneModel> model = std::make_unique<SmartLabelsPaneModel>();

    // The default label is switched on, because sorting is possible only while a label is on.
    explicit Pane(QList<SmartLabel> list = {smartLabel("L1", "Invoices", "Bills and receipts", true)})
    {
        model->setService(labels.service());
        model->setLabels(list);
    }
    // The sort started last, or null before the first one.
    std::shared_ptr<FakeSmartLabels::Sort> sort() const
    {
        return labels.sorts.isEmpty() ? nullptr : labels.sorts.last();
    }
    // Plays the service reporting progress and then lets the model react. A sort must have been
    // started, as its record is used without a check.
    void report(qint64 checked, qint64 total)
    {
        // Kept in a variable so that the task lives while the events below are handled.
        QCoro::Task<void> task = sort()->progress(checked, total);
        QCoreApplication::processEvents();
    }
};

QStringList ids(const SmartLabelRowsModel &rows)
{
    QStringList out;
    for (const SmartLabel &label : rows.rows())
        out.append(label.labelId);
    return out;
}
} // namespace

class SettingsSmartLabelsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // A count above zero is shown even for a label that is off; with a count of zero the text is
    // Off or, for a label that is on, empty. The replacement for a missing description is used
    // only when the text is truly empty, not when it is spaces.
    void rowTexts_data()
    {
        QTest::addColumn<SmartLabel>("label");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("description");
        QTest::newRow("grouped count") << smartLabel("a", "A", "x", true, 1234) << "1,234 labelled"
                                       << "x";
        QTest::newRow("one, no singular") << smartLabel("a", "A", "x", true, 1) << "1 labelled"
                                          << "x";
        QTest::newRow("off") << smartLabel("a", "A", "x", false) << "Off"
                             << "x";
        QTest::newRow("off with count") << smartLabel("a", "A", "x", false, 3) << "3 labelled"
                                        << "x";
        QTest::newRow("on, nothing yet") << smartLabel("a", "A", "", true) << ""
                                         << "No description";
        QTest::newRow("blank description kept") << smartLabel("a", "A", "  ", false) << "Off"
                                                << "  ";
    }
    void rowTexts()
    {
        QFETCH(SmartLabel, label);
        QFETCH(QString, status);
        QFETCH(QString, description);
        QCOMPARE(SmartLabelRowsModel::statusText(label), status);
        QCOMPARE(SmartLabelRowsModel::descriptionText(label), description);
    }

    void labelsSplitIntoSmartAndOther()
    {
        Pane pane({smartLabel("a", "Alpha", "", false), smartLabel("b", "Beta", "described", false),
                   smartLabel("c", "Gamma", "", true), smartLabel("d", "Delta", "", false)});
        // Beta counts as smart through its description and Gamma through being on. Within each
        // list the given order is kept.
        QCOMPARE(ids(*pane.model->smartLabels()), (QStringList{"b", "c"}));
        QCOMPARE(ids(*pane.model->otherLabels()), (QStringList{"a", "d"}));
        // The sort section shows while a label is on.
        QVERIFY(pane.model->showsSortSection());
        // A described label that is off still belongs to the smart ones but gives a sort nothing
        // to work with.
        pane.model->setLabels({smartLabel("b", "Beta", "described", false)});
        QVERIFY(!pane.model->showsSortSection());
        QVERIFY(!pane.model->canSort());
    }

    // The one list a view draws: the smart labels, then the others, each row
    // named by its roles and telling its list, following changes of either.
    void bothListsInOneView()
    {
        Pane pane({smartLabel("a", "Alpha", "", false), smartLabel("b", "Beta", "described", false),
                   smartLabel("c", "Gamma", "", true), smartLabel("d", "Delta", "", false)});
        QAbstractItemModel *all = pane.model->allLabels();
        // Views reach the values by role name, so the test looks the role numbers up by name as
        // well.
        const QHash<int, QByteArray> names = all->roleNames();
        // Reads the whole list anew on each call and turns every row into one line, such as "Beta
        // smart off".
        const auto rows = [&] {
            QStringList out;
            for (int row = 0; row < all->rowCount(); ++row) {
                const QModelIndex index = all->index(row, 0);
                out << QStringLiteral("%1 %2 %3")
                           .arg(index.data(names.key("name")).toString(), index.data(names.key("kind")).toString(),
                                index.data(names.key("isEnabled")).toBool() ? "on" : "off");
            }
            return out;
        };
        QCOMPARE(rows(), (QStringList{"Beta smart off", "Gamma smart on", "Alpha other off", "Delta other off"}));

        // Created after the first fill, so it records only the change that follows.
        QSignalSpy changed(all, &QAbstractItemModel::dataChanged);
        pane.model->setLabels({smartLabel("a", "Alpha", "", false), smartLabel("b", "Beta", "described", true),
                               smartLabel("c", "Gamma", "", true), smartLabel("d", "Delta", "", false)});
        QVERIFY(!changed.isEmpty());
        // Beta is second in the labels handed over but first in the joined list, and the signal
        // must use the joined position.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(rows(), (QStringList{"Beta smart on", "Gamma smart on", "Alpha other off", "Delta other off"}));

        // A label set up moves from the others to the smart labels.
        pane.model->setLabels({smartLabel("a", "Alpha", "", false), smartLabel("b", "Beta", "described", true),
                               smartLabel("c", "Gamma", "", true), smartLabel("d", "Delta", "now described", false)});
        QCOMPARE(rows(), (QStringList{"Beta smart on", "Gamma smart on", "Delta smart off", "Alpha other off"}));
        // Emptying both parts must leave no rows behind in the joined list.
        pane.model->setLabels({});
        QCOMPARE(all->rowCount(), 0);
    }

    // A sort from start to its end, as the status row shows it.
    void sortEnds_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        // Only a result of 1 takes the singular; 0 takes the plural like the larger numbers.
        QTest::newRow("one labelled") << "1"
                                      << "done"
                                      << "Labelled 1 conversation."
                                      << "";
        QTest::newRow("none labelled") << "0"
                                       << "done"
                                       << "Labelled 0 conversations."
                                       << "";
        QTest::newRow("many labelled") << "1234"
                                       << "done"
                                       << "Labelled 1,234 conversations."
                                       << "";
        // Cancelling is an outcome and not an error: it has its own phase and status line, and the
        // error stays empty.
        QTest::newRow("stopped") << "cancelled"
                                 << "stopped"
                                 << "Stopped. Labels already applied are kept."
                                 << "";
        // A failure returns to idle with an empty status line, leaving the message to the error
        // text.
        QTest::newRow("failed") << "failed"
                                << "idle"
                                << ""
                                << "You are offline.";
    }
    void sortEnds()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, phase);
        QFETCH(QString, status);
        QFETCH(QString, error);
        Pane pane;
        pane.model->sortRecentNow();
        // This way of starting does not count the conversations first; the sort is the only call.
        QCOMPARE(pane.labels.calls, QStringList{"sort 100"});
        QCOMPARE(pane.model->backfillPhase(), QStringLiteral("running"));
        QCOMPARE(pane.model->statusText(), QStringLiteral("Checking 0 of 0 conversations"));
        // With a total of 0 before the first report, the progress must be 0 and not the result of
        // a division by zero.
        QCOMPARE(pane.model->progress(), 0.0);
        QVERIFY(!pane.model->canSort());
        pane.report(1500, 2000);
        QCOMPARE(pane.model->statusText(), QStringLiteral("Checking 1,500 of 2,000 conversations"));
        // 1500 of 2000 gives 0.75.
        QCOMPARE(pane.model->progress(), 0.75);
        // The outcome column names one of two failures or holds the number of labelled
        // conversations as text.
        if (outcome == "cancelled")
            pane.sort()->done.fail(std::make_exception_ptr(CancelledError()));
        else if (outcome == "failed")
            pane.sort()->done.fail(std::make_exception_ptr(OfflineFailure()));
        else
            pane.sort()->done.set(outcome.toLongLong());
        QTRY_COMPARE(pane.model->backfillPhase(), phase);
        QCOMPARE(pane.model->statusText(), status);
        QCOMPARE(pane.model->error(), error);
        // Whatever the end was, another sort can be started after it.
        QVERIFY(pane.model->canSort());
    }

    // A sort reporting every conversation tells the view once for many
    // reports, with the newest figures, and its end at once.
    void progressIsToldOncePerFrame()
    {
        Pane pane;
        pane.model->sortRecentNow();
        // Watching begins after the start, so that signals sent by the start itself are not
        // counted.
        QSignalSpy told(pane.model.get(), &SmartLabelsPaneModel::stateChanged);
        // The event loop does not run between these 200 reports, so they fall together into one
        // notification.
        for (qint64 checked = 1; checked <= 200; ++checked)
            QCoro::Task<void> task = pane.sort()->progress(checked, 200);
        // The text is current before the signal is sent; only the signal is held back.
        QCOMPARE(pane.model->statusText(), QStringLiteral("Checking 200 of 200 conversations"));
        QTRY_COMPARE(told.count(), 1);
        // Waits for a late second signal, which would show that reports were queued one by one.
        QTest::qWait(50);
        QCOMPARE(told.count(), 1);
        pane.sort()->done.set(3);
        QTRY_COMPARE(pane.model->backfillPhase(), QStringLiteral("done"));
        // The end adds one signal of its own, making two for the whole run after the start.
        QCOMPARE(told.count(), 2);
    }

    // Stop asks the service to stop; the line changes when it has stopped.
    void stopWaitsForTheService()
    {
        Pane pane;
        pane.model->sortRecentNow();
        pane.model->stop();
        QVERIFY(pane.sort()->token.isCancelled());
        QCoreApplication::processEvents();
        // The fake does not react to the token, so the sort is still going on and the pane must
        // keep saying so.
        QCOMPARE(pane.model->backfillPhase(), QStringLiteral("running"));
        // Even a report that all 100 are checked, arriving after the stop, must not turn the
        // result into done.
        pane.report(100, 100);
        pane.sort()->done.fail(std::make_exception_ptr(CancelledError()));
        QTRY_COMPARE(pane.model->backfillPhase(), QStringLiteral("stopped"));
    }

    // A count of zero goes straight to the finished text without a question. A larger count opens
    // the confirmation, and a failed one shows only its error.
    void entireInboxCounts_data()
    {
        QTest::addColumn<std::optional<qint64>>("pending");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing to check") << std::optional<qint64>(0) << ""
                                          << "Labelled 0 conversations."
                                          << "";
        QTest::newRow("grouped") << std::optional<qint64>(1234) << "Sort 1,234 inbox conversations?"
                                 << ""
                                 << "";
        // A failed count is no count of 0.
        QTest::newRow("failed count") << std::optional<qint64>() << ""
                                      << ""
                                      << "You are offline.";
    }
    void entireInboxCounts()
    {
        QFETCH(std::optional<qint64>, pending);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, error);
        Pane pane;
        pane.labels.pendingAll = pending;
        pane.model->confirmEntireInbox();
        QTRY_COMPARE(pane.labels.calls, QStringList{"count all"});
        QTRY_COMPARE(pane.model->error(), error);
        QCOMPARE(pane.model->confirmationTitle(), title);
        // The confirmation is open exactly when it has a title.
        QCOMPARE(pane.model->isConfirmingEntireInbox(), !title.isEmpty());
        QCOMPARE(pane.model->statusText(), status);
        if (pane.model->isConfirmingEntireInbox()) {
            pane.model->dismissEntireInbox();
            QCOMPARE(pane.model->backfillPhase(), QStringLiteral("idle"));
            // Dismissing sends nothing: the count remains the only call, so no sort was started.
            QCOMPARE(pane.labels.calls, QStringList{"count all"});
        }
    }

    // The dialog stays open while a sort starts by itself; confirming it then
    // starts no second sort, so Stop stops the one shown.
    void aConfirmationDuringASortStartsNone()
    {
        Pane pane;
        pane.labels.pendingAll = 500;
        // Above zero, so that a count made before the recent sort finds something to do.
        pane.labels.pendingRecent = 3;
        pane.model->confirmEntireInbox();
        QTRY_VERIFY(pane.model->isConfirmingEntireInbox());
        pane.model->sortRecent();
        QTRY_COMPARE(pane.labels.sorts.size(), 1);
        pane.model->sortEntireInbox();
        // Confirming closes the dialog even though it starts nothing.
        QVERIFY(!pane.model->isConfirmingEntireInbox());
        // Gives a wrongly started second sort the chance to show up before the sorts are counted.
        QCoreApplication::processEvents();
        QCOMPARE(pane.labels.sorts.size(), 1);
        pane.model->stop();
        QVERIFY(pane.labels.sorts.front()->token.isCancelled());
    }

    // Switching on first stores the change, then counts the recent conversations and sorts only if
    // there are some; the order of the calls is part of the test. Switching off ends after the
    // update. A label without a description cannot simply be turned on, so the editor opens and
    // nothing is sent.
    void switching_data()
    {
        QTest::addColumn<SmartLabel>("label");
        QTest::addColumn<bool>("on");
        QTest::addColumn<qint64>("pendingRecent");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("opensEditor");
        QTest::newRow("on without description")
            << smartLabel("L", "Misc", "", false, 2) << true << qint64(5) << QStringList() << true;
        QTest::newRow("on, then a sort") << smartLabel("L", "Bills", "Bills", false) << true << qint64(5)
                                         << QStringList{"update L \"Bills\" on", "count 100", "sort 100"} << false;
        QTest::newRow("on, nothing to sort") << smartLabel("L", "Bills", "Bills", false) << true << qint64(0)
                                             << QStringList{"update L \"Bills\" on", "count 100"} << false;
        QTest::newRow("off starts no sort") << smartLabel("L", "Bills", "Bills", true) << false << qint64(5)
                                            << QStringList{"update L \"Bills\" off"} << false;
    }
    void switching()
    {
        QFETCH(SmartLabel, label);
        QFETCH(bool, on);
        QFETCH(qint64, pendingRecent);
        QFETCH(QStringList, calls);
        QFETCH(bool, opensEditor);
        Pane pane({label});
        pane.labels.pendingRecent = pendingRecent;
        QSignalSpy editor(pane.model.get(), &SmartLabelsPaneModel::editingRequested);
        pane.model->toggle(label.labelId, on);
        QTRY_COMPARE(pane.labels.calls, calls);
        // The row without calls passes the comparison above at once, so the request for the editor
        // must come during toggle() itself.
        QCOMPARE(editor.count(), opensEditor ? 1 : 0);
        if (opensEditor) {
            // This flag makes the sheet start switched on, although the stored label is still off.
            QVERIFY(pane.model->editing()->activating);
            // The row shows the stored state: nothing changed locally.
            QVERIFY(!pane.model->labels().front().isEnabled);
        }
    }

    void aFailedChangeShowsUntilOneSucceeds()
    {
        Pane pane;
        pane.labels.failsChanges = true;
        // Only asks for confirmation; the service is called by confirmRemove().
        pane.model->requestRemove("L1");
        QCOMPARE(pane.model->removeTitle(), QStringLiteral("Remove \u201CInvoices\u201D?"));
        pane.model->confirmRemove();
        QTRY_COMPARE(pane.model->error(), QStringLiteral("You are offline."));
        // The label stays listed because the service did not remove it.
        QCOMPARE(pane.model->smartLabels()->count(), 1);
        pane.labels.failsChanges = false;
        // A success of another kind clears the message as well, here an update after a failed
        // removal.
        pane.model->toggle("L1", false);
        QTRY_COMPARE(pane.model->error(), QString());
    }

    void theEditorGetsTheSuggestedDescription()
    {
        Pane pane({smartLabel("L", "invoices", "", false)});
        pane.labels.suggestions = QList<SmartLabelSuggestion>{{"Travel", "Trips"}, {"Invoices", "Bills to pay"}};
        pane.model->appear();
        // The suggestions are loaded asynchronously after appear(), so they must have arrived
        // before descriptions are looked up.
        QTRY_COMPARE(pane.model->suggestions().size(), 2);
        // The name is matched without regard to case; a name that was not suggested gives no
        // value, which differs from an empty description.
        QCOMPARE(pane.model->suggestedDescription("INVOICES"), QStringLiteral("Bills to pay"));
        QCOMPARE(pane.model->suggestedDescription("Receipts"), std::nullopt);
    }

    // A sort outlives its pane: it goes on, and its end touches nothing.
    void aSortOutlivesItsPane()
    {
        Pane pane;
        pane.model->sortRecentNow();
        // Keeps the sort's record in hand, so the test can go on reporting after the model is
        // gone.
        std::shared_ptr<FakeSmartLabels::Sort> running = pane.sort();
        pane.model.reset();
        // Closing the pane is not a stop, so the token must stay untouched.
        QVERIFY(!running->token.isCancelled());
        // Both this report and the end below reach callbacks whose model has been destroyed, and
        // they must not use it.
        QCoro::Task<void> report = running->progress(10, 20);
        running->done.set(4);
        QCoreApplication::processEvents();
        QCOMPARE(pane.labels.sorts.size(), 1);
    }
};

QH_TEST(SettingsSmartLabelsTests)
#include "SettingsSmartLabelsTests.moc"
