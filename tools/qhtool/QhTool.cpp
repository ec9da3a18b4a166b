#include "QhTool.h"

#include "runtime/Error.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace QhTool {

static QList<Command> &registry()
{
    static QList<Command> list;
    return list;
}

int add(Command command)
{
    registry().append(std::move(command));
    return 0;
}

QList<Command> commands()
{
    QList<Command> list = registry();
    std::sort(list.begin(), list.end(), [](const Command &a, const Command &b) { return a.name < b.name; });
    return list;
}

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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == u"-h" || args.first() == u"--help" || args.first() == u"help") {
        printUsage(args.isEmpty() ? QhTool::err() : QhTool::out());
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    const QList<QhTool::Command> all = QhTool::commands();
    const auto command = std::find_if(all.cbegin(), all.cend(), [&](const QhTool::Command &c) { return c.name == name; });
    if (command == all.cend()) {
        QhTool::err() << "qhtool: unknown command \"" << name << "\"\n";
        printUsage(QhTool::err());
        return 2;
    }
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
