#pragma once

#include "timephrases/Calendar.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "store/MailStore.h"

// The popup in which the user chooses a point in time: a typed phrase, a
// ready-made time or a day and time on the calendar. It knows nothing about
// mail: it reports the chosen instant (`picked`), the remove row
// (`removeRequested`) and Escape or a backdrop click (`closeRequested`), and
// whoever shows it takes it off the screen.
//
// The rows are worked out afresh from the typed text and the current time
// whenever they are needed: on every keystroke, before an arrow key or Return
// acts, and on a minute tick while the popup is open, so a list left open for
// ten minutes still means what it says. The rows a view shows follow with row
// signals (a row keeps its identity while its time label changes).
class TimePickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    // Set by the caller before the picker is shown.
    Q_PROPERTY(QString symbol MEMBER symbol_ NOTIFY inputsChanged)
    Q_PROPERTY(QString prompt MEMBER prompt_ NOTIFY inputsChanged)
    Q_PROPERTY(QString confirmTitle MEMBER confirmTitle_ NOTIFY inputsChanged)
    // Empty: no remove row.
    Q_PROPERTY(QString removeTitle READ removeTitle WRITE setRemoveTitle NOTIFY inputsChanged)
    Q_PROPERTY(bool allowsCalendar READ allowsCalendar WRITE setAllowsCalendar NOTIFY inputsChanged)
    // The store whose clock and calendar say what "now" is; the system's
    // without one.
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)

    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(bool isPickingDate READ isPickingDate NOTIFY isPickingDateChanged)
    // True while there are no rows: the view shows the help line.
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

    // The calendar section: the chosen day and time in the user's calendar,
    // never before now.
    Q_PROPERTY(QDateTime customDate READ customDate NOTIFY customDateChanged)
    Q_PROPERTY(QString customLabel READ customLabel NOTIFY customDateChanged)
    Q_PROPERTY(int customYear READ customYear NOTIFY customDateChanged)
    Q_PROPERTY(int customMonth READ customMonth NOTIFY customDateChanged)
    Q_PROPERTY(int customDay READ customDay NOTIFY customDateChanged)
    Q_PROPERTY(int customHour READ customHour NOTIFY customDateChanged)
    Q_PROPERTY(int customMinute READ customMinute NOTIFY customDateChanged)
    // The month the calendar shows (1 to 12) and its year.
    Q_PROPERTY(int shownYear READ shownYear NOTIFY shownMonthChanged)
    Q_PROPERTY(int shownMonth READ shownMonth NOTIFY shownMonthChanged)
    Q_PROPERTY(QString shownMonthTitle READ shownMonthTitle NOTIFY shownMonthChanged)

public:
    struct Option {
        QString id;
        QString title;
        QString symbol;
        std::optional<QDateTime> date;
        // The date's short label, worked out with the row.
        QString dateLabel;
        bool operator==(const Option &) const = default;
    };

    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SymbolRole, DateLabelRole, HasDateRole, IsHighlightedRole };

    // Longer typed text names no time and no preset title holds it: it is not
    // handed to the phrase parser, so a pasted page costs nothing.
    static constexpr qsizetype longestQuery = 200;

    explicit TimePickerModel(QObject *parent = nullptr);
    ~TimePickerModel() override;

    // For tests and callers without a store: where "now" and the calendar
    // come from.
    void setTimeSource(std::function<QDateTime()> now, Calendar calendar);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The options for the current text and the current time, built afresh.
    QList<Option> options() const;
    // The rows the view shows: the options of the last refresh.
    const QList<Option> &rows() const { return rows_; }

    QString removeTitle() const { return removeTitle_; }
    void setRemoveTitle(const QString &title);
    bool allowsCalendar() const { return allowsCalendar_; }
    void setAllowsCalendar(bool allows);
    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    QString query() const { return query_; }
    void setQuery(const QString &query);
    int highlighted() const { return highlighted_; }
    void setHighlighted(int index);
    bool isPickingDate() const { return isPickingDate_; }
    bool isEmpty() const { return rows_.isEmpty(); }

    QDateTime customDate() const { return customDate_; }
    QString customLabel() const;
    int customYear() const { return customFields().year; }
    int customMonth() const { return customFields().month; }
    int customDay() const { return customFields().day; }
    int customHour() const { return customFields().hour; }
    int customMinute() const { return customFields().minute; }
    int shownYear() const { return shownYear_; }
    int shownMonth() const { return shownMonth_; }
    QString shownMonthTitle() const;

    // Back to the state of a picker just put on screen.
    Q_INVOKABLE void reset();
    // Works the rows out again for the current time (the minute tick).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void move(int delta);
    Q_INVOKABLE void runHighlighted();
    // A click on a row.
    Q_INVOKABLE void run(int row);
    // The pointer entered a row.
    Q_INVOKABLE void hover(int row);
    Q_INVOKABLE void close();

    // The calendar section. A day or time before now becomes now, as the
    // calendar accepts nothing earlier.
    Q_INVOKABLE void setCustomDay(int year, int month, int day);
    Q_INVOKABLE void setCustomTime(int hour, int minute);
    Q_INVOKABLE void showMonth(int delta);
    // Whether a day of the shown month lies wholly before today.
    Q_INVOKABLE bool isPastDay(int year, int month, int day) const;
    // The weekday (1 = Sunday) of the first day of the shown month, the
    // number of its days and the locale's short weekday names, Sunday first.
    Q_INVOKABLE int firstWeekdayOfShownMonth() const;
    Q_INVOKABLE int daysInShownMonth() const;
    Q_INVOKABLE QStringList weekdaySymbols() const;
    Q_INVOKABLE void confirmCustom();

signals:
    void inputsChanged();
    void storeChanged();
    void queryChanged();
    void highlightedChanged();
    void isPickingDateChanged();
    void countChanged();
    void customDateChanged();
    void shownMonthChanged();
    // The chosen instant, unchanged.
    void picked(const QDateTime &date);
    void removeRequested();
    void closeRequested();

protected:
    // The remove row's title at this moment; empty for none. A caller whose
    // row depends on live data overrides it.
    virtual QString currentRemoveTitle() const { return removeTitle_; }
    QDateTime now() const;
    Calendar calendar() const;

private:
    template<typename>
    friend struct RowSignals;

    void runOption(const Option &option);
    void togglePickingDate();
    void setCustomDate(const QDateTime &date);
    Calendar::Fields customFields() const;
    void scheduleTick();
    void emitHighlight(int row);

    QString symbol_;
    QString prompt_;
    QString confirmTitle_;
    QString removeTitle_;
    bool allowsCalendar_ = false;
    QPointer<MailStore> store_;
    std::function<QDateTime()> nowSource_;
    std::optional<Calendar> calendar_;

    QString query_;
    int highlighted_ = 0;
    bool isPickingDate_ = false;
    QDateTime customDate_;
    int shownYear_ = 0;
    int shownMonth_ = 0;
    QList<Option> rows_;
    QTimer tick_;
};
