#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Each test class registers itself with QH_TEST(Class); the folder's one test
// binary runs them all. Arguments after "--" go to each class (Qt Test's own
// options); a bare class name as the first argument runs only that class.
namespace TestRegistry {
using Factory = std::function<std::unique_ptr<QObject>()>;
int add(const char *name, Factory factory);
} // namespace TestRegistry

#define QH_TEST(Class)                                                                                                  \
    static const int qh_registered_##Class = TestRegistry::add(#Class, [] { return std::make_unique<Class>(); });
