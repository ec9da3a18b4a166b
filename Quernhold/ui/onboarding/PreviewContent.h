#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What the onboarding's miniature desktop shows for the flow's state: the
// sidebar's labels, the inbox rows, the open sample conversation and which
// window and banner are on screen. Plain functions of the inputs, so that the
// picture can never disagree with the choices beside it.
namespace PreviewContent {

// A chosen label as the sidebar and a row's chip show it.
struct Label {
    QString name;
    QColor color;
    bool operator==(const Label &) const = default;
};

// One row of the miniature inbox. A row with bars is a placeholder: two grey
// bars of those base lengths stand for sender and subject.
struct Row {
    QString from;
    QString subject;
    bool isUnread = false;
    std::optional<Label> label;
    struct Bars {
        double from = 0;
        double subject = 0;
        bool operator==(const Bars &) const = default;
    };
    std::optional<Bars> bars;
    bool operator==(const Row &) const = default;
};

// The open sample conversation; no draft means no reply card.
struct Thread {
    QString from;
    QString subject;
    QString body;
    std::optional<QString> draft;
    bool operator==(const Thread &) const = default;
};

// A proposed label as the flow offers it: name and background colour text.
struct LabelOption {
    QString name;
    QString backgroundColor;
};

// The steps by their raw values: "theme", "drafts", "labels",
// "notifications", "zero". Any other text counts as "theme".
enum class Step { theme, drafts, labels, notifications, zero };
Step stepFrom(const QString &raw);

// Which of the three window values the step shows: a change of window
// cross-fades, the shared one changes in place.
enum class Window { shared, drafts, zero };
Window windowFor(Step step);
bool showsBanner(Step step);

// The sample people and texts.
extern const QString sampleSender;  // full name, also the banner's sender
extern const QString sampleSubject; // also the banner's subject
extern const QString sampleBody;
extern const QString defaultSignerName; // first name

// The ten rows of the sample inbox: three messages, seven placeholders.
const QList<Row> &fauxRows();

// The enabled options in their offered order, coloured by their text or grey.
QList<Label> chosenLabels(Step step, const QList<LabelOption> &options, const QSet<QString> &enabled);
// The sample rows, the first min(n, 3) carrying the chosen labels in order.
QList<Row> mailRows(const QList<Label> &chosen);
// The sidebar and rows the window shows on a step (empty on zero).
QList<Label> sidebarFor(Step step, const QList<Label> &chosen);
QList<Row> rowsFor(Step step, const QList<Label> &chosen);

// The first word of the account's name, or the default sample name.
QString signerFirstName(const std::optional<QString> &accountName);
// The six-line reply: greeting, blank, answer, blank, "Best,", signer.
QString replyText(const QString &signer);
// The sample conversation; a draft only while auto drafts are on.
Thread draftThread(bool draftsEnabled, const std::optional<QString> &accountName);

// The scene's scale for a preview `width` wide at interface zoom `zoom`:
// min(width / (700 zoom), 1) * 0.85.
double sceneScale(double width, double zoom);

// The miniature window's lengths: base * zoom * 1.3.
constexpr double windowFactor = 1.3;
inline double windowLength(double base, double zoom)
{
    return base * zoom * windowFactor;
}

} // namespace PreviewContent
