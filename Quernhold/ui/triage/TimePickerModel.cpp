/*
 * Offers moments to pick as a list: a reading of the typed text, presets, and rows for the
 * calendar and for removal. options() builds the list for the current time, refresh() merges it
 * into rows_, and runOption() turns a row into a signal or opens the calendar, leaving the
 * receiver to act on a picked time. The highlight is a row number kept apart from the rows. The
 * calendar has its own customDate_ and shown month. reset() returns all of this to a starting
 * state, and runs when the store or the time source changes.
 */
#include "TimePickerModel.h"

#include "store/MailStore.h"
#include "store/RowDiff.h"
#include "timephrases/ReminderLabels.h"
#include "timephrases/ReminderTime.h"

#include <QLocale>
#include <QTimeZone>

namespace {

// Spaces and tabs around the text; a line break counts as text.
QString trimmedQuery(const QString &query)
{
    // Moves both ends inwards: two spaces, "3pm" and a tab give first 2 and last 5, so "3pm". Text
    // of blanks alone lets first reach last and gives an empty string.
    qsizetype first = 0;
    qsizetype last = query.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (first < last && blank(query[first]))
        ++first;
    while (last > first && blank(query[last - 1]))
        --last;
    return query.mid(first, last - first);
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

TimePickerModel::TimePickerModel(QObject *parent) : QAbstractListModel(parent)
{
    // Single shot because the wait differs each time; the handler sets the next one itself.
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, [this] {
        refresh();
        scheduleTick();
    });
}

TimePickerModel::~TimePickerModel() = default;

void TimePickerModel::setTimeSource(std::function<QDateTime()> now, Calendar calendar)
{
    nowSource_ = std::move(now);
    calendar_ = std::move(calendar);
    reset();
}

QDateTime TimePickerModel::now() const
{
    // A given time source comes before the store's clock, and the system clock is the last resort.
    if (nowSource_)
        return nowSource_();
    if (store_)
        return store_->now();
    return QDateTime::currentDateTimeUtc();
}

Calendar TimePickerModel::calendar() const
{
    if (calendar_)
        return *calendar_;
    return Calendar(QString::fromUtf8(QTimeZone::systemTimeZoneId()), QLocale().name());
}

void TimePickerModel::setStore(MailStore *store)
{
    if (store_ == store)
        return;
    store_ = store;
    // A calendar given through setTimeSource() must stay with its clock, so the store's does not
    // replace it.
    if (store && !nowSource_)
        calendar_ = store->calendar();
    emit storeChanged();
    reset();
}

int TimePickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant TimePickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Option &option = rows_[index.row()];
    switch (role) {
    case IdRole:
        return option.id;
    case Qt::DisplayRole:
    case TitleRole:
        return option.title;
    case SymbolRole:
        return option.symbol;
    case DateLabelRole:
        return option.dateLabel;
    case HasDateRole:
        return option.date.has_value();
    case IsHighlightedRole:
        // Worked out from the row number, not stored in the option, so moving the highlight leaves
        // the rows untouched.
        return index.row() == highlighted_;
    default:
        return {};
    }
}

QHash<int, QByteArray> TimePickerModel::roleNames() const
{
    return {{IdRole, "optionId"},         {TitleRole, "title"},     {SymbolRole, "symbol"},
            {DateLabelRole, "dateLabel"}, {HasDateRole, "hasDate"}, {IsHighlightedRole, "isHighlighted"}};
}

QList<TimePickerModel::Option> TimePickerModel::options() const
{
    const QDateTime current = now();
    const Calendar cal = calendar();
    const QString typed = trimmedQuery(query_);
    QList<Option> list;
    // Length is measured after trimming. Text over the limit is neither parsed nor matched against
    // the presets, so the list comes back empty.
    if (!typed.isEmpty() && typed.size() <= longestQuery) {
        if (const std::optional<QDateTime> date = ReminderTime::parse(typed, current, cal)) {
            // The id stays "parsed" whatever is typed, so refresh() treats the next reading as a
            // change to the same row.
            list.append({QStringLiteral("parsed"), capitalised(reminderLabel(*date, current, cal)),
                         QStringLiteral("text.cursor"), *date, reminderShortcutLabel(*date, current, cal)});
        }
    }
    if (typed.size() <= longestQuery) {
        for (const ReminderTime::Preset &preset : ReminderTime::presets(current, cal)) {
            // Presets remain beside the parsed row while their title contains the typed text, in
            // either case.
            if (typed.isEmpty() || preset.title.contains(typed, Qt::CaseInsensitive))
                list.append({preset.id, preset.title, preset.symbol, preset.date,
                             reminderShortcutLabel(preset.date, current, cal)});
        }
    }
    // The calendar and remove rows belong to the untyped list only.
    if (!typed.isEmpty())
        return list;
    if (allowsCalendar_)
        list.append({QStringLiteral("custom"), tr("Pick date & time…"), QStringLiteral("calendar"), {}, {}});
    const QString remove = currentRemoveTitle();
    if (!remove.isEmpty())
        list.append({QStringLiteral("remove"), remove, QStringLiteral("bell.slash"), {}, {}});
    return list;
}

void TimePickerModel::refresh()
{
    const QList<Option> next = options();
    const qsizetype before = rows_.size();
    RowSignals<TimePickerModel> signals_{*this};
    applyRowDiff(rows_, next, signals_, [](const Option &option) { return option.id; });
    // The highlight is a number, so rows inserted or removed above it shift it to another option.
    // Every row is therefore told to read that role again.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1), {IsHighlightedRole});
    if (rows_.size() != before)
        emit countChanged();
    // The calendar accepts nothing before now, whenever it is drawn.
    if (customDate_.isValid() && customDate_ < now())
        setCustomDate(now());
}

void TimePickerModel::reset()
{
    // All fields are set before the first signal goes out, so a handler that reads several of them
    // never sees a half-reset picker.
    query_.clear();
    highlighted_ = 0;
    isPickingDate_ = false;
    const QDateTime current = now();
    const QList<ReminderTime::Preset> presets = ReminderTime::presets(current, calendar());
    // The calendar starts at the first preset, or at now when there is none.
    customDate_ = presets.isEmpty() ? current : presets.first().date;
    const Calendar::Fields fields = calendar().fields(customDate_);
    shownYear_ = fields.year;
    shownMonth_ = fields.month;
    emit queryChanged();
    emit highlightedChanged();
    emit isPickingDateChanged();
    emit customDateChanged();
    emit shownMonthChanged();
    refresh();
    scheduleTick();
}

void TimePickerModel::scheduleTick()
{
    // Fires just after the next minute begins, when relative times move on.
    const int second = calendar().fields(now()).second;
    tick_.start((60 - second) * 1000 + 50);
}

void TimePickerModel::setRemoveTitle(const QString &title)
{
    if (removeTitle_ == title)
        return;
    removeTitle_ = title;
    emit inputsChanged();
    refresh();
}

void TimePickerModel::setAllowsCalendar(bool allows)
{
    if (allowsCalendar_ == allows)
        return;
    allowsCalendar_ = allows;
    emit inputsChanged();
    refresh();
}

void TimePickerModel::setQuery(const QString &query)
{
    if (query_ == query)
        return;
    query_ = query;
    emit queryChanged();
    // New text starts again at the top row. The number is set before the rows change, and
    // refresh() then redraws the highlight on the new list.
    setHighlighted(0);
    refresh();
}

void TimePickerModel::emitHighlight(int row)
{
    // The old or new highlight may lie outside the present rows, and there is then no row to
    // redraw.
    if (row >= 0 && row < rows_.size())
        emit dataChanged(index(row), index(row), {IsHighlightedRole});
}

void TimePickerModel::setHighlighted(int row)
{
    if (highlighted_ == row)
        return;
    const int old = highlighted_;
    highlighted_ = row;
    emitHighlight(old);
    emitHighlight(row);
    emit highlightedChanged();
}

void TimePickerModel::move(int delta)
{
    // Brings the rows up to date first, so the step wraps at the length of the present list.
    refresh();
    const int n = int(rows_.size());
    if (n == 0)
        return;
    // Adding n before the second remainder handles negative steps: with 5 rows, row 0 and delta
    // -1, -1 % 5 is -1, plus 5 is 4, so the highlight goes to the last row.
    setHighlighted(((highlighted_ + delta) % n + n) % n);
}

void TimePickerModel::runHighlighted()
{
    // Relative times such as "in 2 days" are worked out again for the moment of the key press. The
    // list may have grown shorter, hence the check that follows.
    refresh();
    if (highlighted_ >= 0 && highlighted_ < rows_.size())
        runOption(rows_[highlighted_]);
}

// Unlike runHighlighted(), it does not refresh first, so the number still means the row it stood
// for when the call was made.
void TimePickerModel::run(int row)
{
    if (row >= 0 && row < rows_.size())
        runOption(rows_[row]);
}

void TimePickerModel::hover(int row)
{
    if (row >= 0 && row < rows_.size())
        setHighlighted(row);
}

void TimePickerModel::close()
{
    emit closeRequested();
}

void TimePickerModel::runOption(const Option &option)
{
    // The calendar and remove rows carry no date and are told by their ids; a row with a date is a
    // pick.
    if (option.id == QLatin1String("custom")) {
        togglePickingDate();
    } else if (option.id == QLatin1String("remove")) {
        emit removeRequested();
    } else if (option.date) {
        // The receiver may take the picker away: nothing of it is read after.
        const QDateTime date = *option.date;
        emit picked(date);
    }
}

void TimePickerModel::togglePickingDate()
{
    isPickingDate_ = !isPickingDate_;
    emit isPickingDateChanged();
}

Calendar::Fields TimePickerModel::customFields() const
{
    return calendar().fields(customDate_);
}

QString TimePickerModel::customLabel() const
{
    return capitalised(reminderLabel(customDate_, now(), calendar()));
}

void TimePickerModel::setCustomDate(const QDateTime &date)
{
    const QDateTime current = now();
    // An invalid date, or one before now, becomes now.
    const QDateTime bounded = date.isValid() && date >= current ? date : current;
    if (bounded == customDate_)
        return;
    customDate_ = bounded;
    emit customDateChanged();
}

void TimePickerModel::setCustomDay(int year, int month, int day)
{
    // Keeps the chosen hour and minute. With now at 15:00 on the 14th and a choice of 9:00 on the
    // 20th, picking the 14th gives 9:00 that day, which setCustomDate() raises to 15:00. A day the
    // calendar can't form changes nothing.
    const Calendar::Fields fields = customFields();
    if (const std::optional<QDateTime> date = calendar().date(year, month, day, fields.hour, fields.minute))
        setCustomDate(*date);
}

void TimePickerModel::setCustomTime(int hour, int minute)
{
    const Calendar::Fields fields = customFields();
    if (const std::optional<QDateTime> date = calendar().date(fields.year, fields.month, fields.day, hour, minute))
        setCustomDate(*date);
}

void TimePickerModel::showMonth(int delta)
{
    // Months are counted from 0 in one running number, so a step crosses years by plain addition.
    // December 2025 plus 1 is 2025 * 12 + 11 + 1 = 24312, which divides back into year 2026,
    // remainder 0, so January.
    int month = shownYear_ * 12 + (shownMonth_ - 1) + delta;
    const Calendar::Fields today = calendar().fields(now());
    // Months wholly before today hold no day the calendar accepts.
    month = std::max(month, today.year * 12 + today.month - 1);
    // December 9999 is the last month shown.
    month = std::min(month, 9999 * 12 + 11);
    shownYear_ = month / 12;
    shownMonth_ = month % 12 + 1;
    emit shownMonthChanged();
}

bool TimePickerModel::isPastDay(int year, int month, int day) const
{
    const Calendar cal = calendar();
    const std::optional<QDateTime> start = cal.date(year, month, day);
    // A day that can't be formed counts as past. Today does not, since the comparison is with the
    // start of the day and not with the present time.
    return !start || *start < cal.startOfDay(now());
}

int TimePickerModel::firstWeekdayOfShownMonth() const
{
    const Calendar cal = calendar();
    const std::optional<QDateTime> first = cal.date(shownYear_, shownMonth_, 1);
    // Falls back to Sunday if the calendar can't form the first of the month.
    return first ? cal.fields(*first).weekday : Calendar::Sunday;
}

int TimePickerModel::daysInShownMonth() const
{
    return calendar().daysInMonth(shownYear_, shownMonth_);
}

QStringList TimePickerModel::weekdaySymbols() const
{
    // The names follow the calendar's locale, which may differ from the application's default one.
    const QLocale locale(calendar().localeName());
    QStringList names;
    // QLocale counts Monday as 1 and Sunday as 7.
    for (int day : {7, 1, 2, 3, 4, 5, 6})
        names.append(locale.standaloneDayName(day, QLocale::ShortFormat));
    return names;
}

QString TimePickerModel::shownMonthTitle() const
{
    const QLocale locale(calendar().localeName());
    return locale.standaloneMonthName(shownMonth_) + u' ' + QString::number(shownYear_);
}

void TimePickerModel::confirmCustom()
{
    // Checks the date against the clock once more: 9:00 confirmed at 9:03 is picked as 9:03.
    setCustomDate(customDate_);
    // A copy, because a receiver of the signal may reset the picker and change customDate_ while
    // others still read the date.
    const QDateTime date = customDate_;
    emit picked(date);
}
