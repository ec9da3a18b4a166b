/*
 * Keeps the list of commands and runs the one named by the first argument. The list must be filled
 * through add before main starts, because main works on a sorted copy taken at its beginning. A
 * command reports through the shared out and err streams and ends with a status or an exception,
 * which main turns into the exit status: 2 for wrong usage, 1 for any other Error.
 */
#include "QhTool.h"

#include "runtime/Error.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <optional>

#ifdef QH_TOOL_OTHER_COMMANDS
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#endif

namespace QhTool {

// Built on first use, so a command added during static initialisation finds the list ready
// whichever file's initialisers run first.
static QList<Command> &registry()
{
    static QList<Command> list;
    return list;
}

// Returning a value lets the call stand as the initialiser of a variable; the 0 itself means
// nothing.
int add(Command command)
{
    registry().append(std::move(command));
    return 0;
}

// Sorts a copy by name, so the order in which commands were added does not show.
QList<Command> commands()
{
    QList<Command> list = registry();
    std::sort(list.begin(), list.end(), [](const Command &a, const Command &b) { return a.name < b.name; });
    return list;
}

// One buffered stream for the whole program: text stays unseen until a flush, so commands flush
// before a long wait.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

void expectArguments(const QStringList &args, qsizetype count)
{
    if (args.size() != count)
        throw UsageError{QStringLiteral("expected %1 argument(s), got %2").arg(count).arg(args.size())};
}

} // namespace QhTool

static void printUsage(QTextStream &stream)
{
    stream << "usage: qhtool COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const QhTool::Command &command : QhTool::commands())
        stream << "  " << command.name << ' ' << command.arguments << "\n      " << command.summary << '\n';
}

#ifdef QH_TOOL_OTHER_COMMANDS
// This program holds some of the commands (see CMakeLists.txt): for another
// one, and for the usage that lists them all, it becomes the program beside
// it that holds every command, with the same arguments. Returns only when that
// cannot start; this one then answers with the commands it has.
static void runOtherCommands(char **argv)
{
    std::error_code error;
    // The link names the running program's real file, even when argv[0] is a bare name found
    // through PATH.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "qhtool: cannot find the program that holds the other commands: %s\n",
                     error.message().c_str());
        return;
    }
    const std::string path = (self.parent_path() / QH_TOOL_OTHER_COMMANDS).string();
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "qhtool: cannot start %s, which holds the other commands: %s\n", path.c_str(),
                 std::strerror(errno));
}
#endif

int main(int argc, char **argv)
{
    // `command` points into this list, so it has to live until main returns.
    const QList<QhTool::Command> all = QhTool::commands();
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto command = std::find_if(all.cbegin(), all.cend(), [&](const QhTool::Command &c) { return c.name == name; });
#ifdef QH_TOOL_OTHER_COMMANDS
    // Also reached when no name is given or help is asked for. It comes before QCoreApplication is
    // made, so the other program receives argv untouched.
    if (command == all.cend())
        runOtherCommands(argv);
#endif
    // Made only for commands that need it, and for the help and error paths, where no command was
    // found.
    std::optional<QCoreApplication> app;
    if (command == all.cend() || command->needsApplication)
        app.emplace(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // A missing command is a mistake, with the usage on stderr and status 2; asking for help
    // prints it on stdout with status 0.
    if (args.isEmpty() || args.first() == u"-h" || args.first() == u"--help" || args.first() == u"help") {
        printUsage(args.isEmpty() ? QhTool::err() : QhTool::out());
        return args.isEmpty() ? 2 : 0;
    }
    if (command == all.cend()) {
        QhTool::err() << "qhtool: unknown command \"" << name << "\"\n";
        printUsage(QhTool::err());
        return 2;
    }
    // Commands receive only the words after their name, so their argument 0 is the first of those.
    args.removeFirst();
    int status;
    try {
        status = command->run(args);
    } catch (const QhTool::UsageError &e) {
        QhTool::err() << "qhtool " << name << ": " << e.message << "\nusage: qhtool " << name << ' ' << command->arguments
                      << '\n';
        status = 2;
    } catch (const Error &e) {
        QhTool::err() << "qhtool " << name << ": " << e.message() << '\n';
        status = 1;
    }
    QhTool::out().flush();
    QhTool::err().flush();
    return status;
}
