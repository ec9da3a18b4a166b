#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The subcommand registry of qhtool. A file adds its subcommands with
//
//     QH_TOOL_COMMAND(migrate, {"migrate", "DB", "Create or migrate a mail database.",
//                               [](const QStringList &args) { ...; return 0; }});
//
// `args` are the words after the subcommand's name. A command writes its
// results to QhTool::out() and problems to QhTool::err(), and returns the exit
// status; errors of the core (Error) that it lets through are printed by main
// with status 1, and a QhTool::UsageError with status 2 and the usage line.
// Which of the tool's two programs holds a file's commands is set in
// CMakeLists.txt.
namespace QhTool {

struct Command {
    QString name;
    QString arguments; // shown in the usage line, e.g. "DB FILE"
    QString summary;
    std::function<int(const QStringList &args)> run;
    // Whether main constructs the QCoreApplication before running it. A
    // command that only reads a file on the calling thread (no event loop,
    // timers, threads or plugins) does without: the application's set-up
    // (the locale's data, the event dispatcher) is a good part of such a
    // command's time as a whole process.
    bool needsApplication = true;
};

int add(Command command);
// Sorted by name.
QList<Command> commands();

QTextStream &out();
QTextStream &err();

// Thrown for wrong arguments; main prints the command's usage.
struct UsageError {
    QString message;
};

// Throws UsageError unless there are exactly `count` arguments.
void expectArguments(const QStringList &args, qsizetype count);

} // namespace QhTool

#define QH_TOOL_COMMAND(id, ...) static const int qhToolCommand_##id = QhTool::add(QhTool::Command __VA_ARGS__)
