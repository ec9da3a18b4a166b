/*
 * Computes what the miniature desktop shows from the step and the user's choices. chosenLabels
 * filters and colours the offered labels, and sidebarFor and rowsFor take such a list to fill the
 * window. draftThread builds the open conversation and signs its reply with the account's first
 * name. The only things kept between calls are constant sample texts and rows.
 */
#include "ui/onboarding/PreviewContent.h"

#include "ui/kit/LabelStyle.h"

#include <algorithm>

namespace PreviewContent {

const QString sampleSender = QStringLiteral("Elena Marsh");
const QString sampleSubject = QStringLiteral("Design review moved to Thursday");
const QString sampleBody = QStringLiteral("Hi! Can we move the design review to Thursday at 3? Two people are out on "
                                          "Wednesday, and I\u2019d like everyone there for the new flows.");
const QString defaultSignerName = QStringLiteral("Sam");

namespace {
// The desktop's neutral grey for a label whose colour text does not read.
const QColor fallbackGrey(0x8e, 0x8e, 0x93);
} // namespace

Step stepFrom(const QString &raw)
{
    if (raw == QLatin1String("drafts"))
        return Step::drafts;
    if (raw == QLatin1String("labels"))
        return Step::labels;
    if (raw == QLatin1String("notifications"))
        return Step::notifications;
    if (raw == QLatin1String("zero"))
        return Step::zero;
    return Step::theme;
}

Window windowFor(Step step)
{
    switch (step) {
    case Step::drafts:
        return Window::drafts;
    case Step::zero:
        return Window::zero;
    // Theme, labels and notifications share one value, so going from labels to notifications does
    // not count as a change of window.
    default:
        return Window::shared;
    }
}

bool showsBanner(Step step)
{
    return step == Step::notifications;
}

const QList<Row> &fauxRows()
{
    // A function-local static: made once, also when first read from two places.
    static const QList<Row> rows = [] {
        QList<Row> made{
            {sampleSender, sampleSubject, true, std::nullopt, std::nullopt},
            {QStringLiteral("Tomás Rivera"), QStringLiteral("Lunch next week?"), true, std::nullopt, std::nullopt},
            {QStringLiteral("Priya Natarajan"), QStringLiteral("Contract draft v2, comments welcome"), false,
             std::nullopt, std::nullopt},
        };
        // Each pair is the sender bar's length, then the subject bar's.
        const double bars[7][2] = {{84, 260}, {64, 200}, {96, 300}, {72, 180}, {88, 240}, {60, 220}, {80, 270}};
        for (const auto &bar : bars)
            made.append(Row{QString(), QString(), false, std::nullopt, Row::Bars{bar[0], bar[1]}});
        return made;
    }();
    return rows;
}

QList<Label> chosenLabels(Step step, const QList<LabelOption> &options, const QSet<QString> &enabled)
{
    QList<Label> result;
    // Only the labels and notifications steps go on: theme and drafts come before the labels are
    // chosen, and zero shows an empty window.
    if (step == Step::theme || step == Step::drafts || step == Step::zero)
        return result;
    // Walks the options, not the set, because a QSet has no order; an enabled name that is not
    // among the options is left out.
    for (const LabelOption &option : options) {
        if (!enabled.contains(option.name))
            continue;
        result.append({option.name, LabelStyle::readColor(option.backgroundColor).value_or(fallbackGrey)});
    }
    return result;
}

QList<Row> mailRows(const QList<Label> &chosen)
{
    // A copy: writing a label below detaches it, so the shared static rows stay without labels.
    QList<Row> rows = fauxRows();
    // Three is the number of real messages at the top of the list, so no placeholder gets a label.
    // Five chosen labels fill three rows, one fills the first, and none leaves the rows as they
    // are.
    const qsizetype carried = std::min<qsizetype>(chosen.size(), 3);
    for (qsizetype i = 0; i < carried; ++i)
        rows[i].label = chosen[i];
    return rows;
}

QList<Label> sidebarFor(Step step, const QList<Label> &chosen)
{
    return step == Step::zero ? QList<Label>() : chosen;
}

QList<Row> rowsFor(Step step, const QList<Label> &chosen)
{
    return step == Step::zero ? QList<Row>() : mailRows(chosen);
}

QString signerFirstName(const std::optional<QString> &accountName)
{
    if (!accountName)
        return defaultSignerName;
    // Skipping empty parts copes with leading and doubled spaces: "  Ann  Lee" gives "Ann". An
    // empty name, or one of spaces only, leaves no pieces and falls back to the default.
    const QStringList pieces = accountName->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? defaultSignerName : pieces.front();
}

QString replyText(const QString &signer)
{
    // Cut from the sender's name, so the greeting follows the sample: "Elena Marsh" gives "Hi
    // Elena,".
    const QString greeting = QStringLiteral("Hi ") + sampleSender.section(QLatin1Char(' '), 0, 0) + QLatin1Char(',');
    return QStringList{
        greeting,
        QString(),
        QStringLiteral("Thursday at 3 works for me. I\u2019ll move the invite and bring the updated flows."),
        QString(),
        QStringLiteral("Best,"),
        signer}
        .join(QLatin1Char('\n'));
}

Thread draftThread(bool draftsEnabled, const std::optional<QString> &accountName)
{
    Thread thread{sampleSender, sampleSubject, sampleBody, std::nullopt};
    if (draftsEnabled)
        thread.draft = replyText(signerFirstName(accountName));
    return thread;
}

double sceneScale(double width, double zoom)
{
    // Keeps the division below from a zero zoom; a width of zero or less also gives scale 0.
    if (zoom <= 0 || width <= 0)
        return 0;
    // At zoom 1 a width of 350 gives 0.5 * 0.85 = 0.425, and from 700 up the scale stays at 0.85.
    // At zoom 2 that limit is reached at 1400.
    return std::min(width / (700 * zoom), 1.0) * 0.85;
}

} // namespace PreviewContent
