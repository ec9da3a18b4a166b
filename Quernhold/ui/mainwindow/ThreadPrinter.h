#pragma once

#include "database/ViewModels.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <memory>

class QPrinter;
class QTextDocument;

// Prints one conversation: the subject as a heading, then each message's
// header lines and body, as one text document laid out on paper (paper
// points, not the interface zoom; a grey made for paper, so the dark look
// never reaches the page). The document loads nothing from outside: a mail's
// style sheets and background images named by URL stay unread.
namespace ThreadPrinter {

// Bodies whose tables nest deeper than this print as plain text: the text
// layout's time doubles with every level.
inline constexpr int deepestTables = 12;

// The document of `detail`, dates in `locale`'s full date and short time
// style in `zone`.
std::unique_ptr<QTextDocument> buildDocument(const ThreadDetail &detail, const QLocale &locale = QLocale(),
                                             const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Name <address>", or the bare address without a name.
QString formatted(const std::optional<QString> &name, const std::optional<QString> &address);
// How deeply the tables of `html` nest (an unclosed table counts as open).
int tableDepth(QStringView html);
// The print job's name: the subject without its line breaks.
QString jobName(const QString &subject);

// The process's print settings, shared by every print job.
QPrinter &sharedPrinter();
// Shows the print dialog for the conversation on the focus window (else the
// main window, else for the whole application) and prints when it is
// accepted. Returns at once.
void print(const ThreadDetail &detail);
// Prints straight to a PDF file with the shared settings' page; false when
// nothing was written.
bool printToPdf(const ThreadDetail &detail, const QString &path);

} // namespace ThreadPrinter
