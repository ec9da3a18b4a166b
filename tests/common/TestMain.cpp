#include "TestMain.h"

#include <QCoreApplication>
#include <QTest>

#include <vector>

namespace {
struct Entry {
    const char *name;
    TestRegistry::Factory factory;
};
std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}
} // namespace

int TestRegistry::add(const char *name, Factory factory)
{
    entries().push_back({name, std::move(factory)});
    return int(entries().size());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args[1].startsWith(u'-')) {
        only = args[1];
        args.removeAt(1);
    }
    int failures = 0;
    int ran = 0;
    for (const auto &entry : entries()) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        auto test = entry.factory();
        failures += QTest::qExec(test.get(), args);
        ++ran;
    }
    if (ran == 0) {
        qCritical("No test class named \"%s\"", qPrintable(only));
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
