#pragma once

#include "database/SearchQuery.h"

#include <QStringList>
#include "database/Database.h"

// The read queries behind every thread list, conversation and count. Stateless
// functions of a connection the caller already holds inside a read.
namespace MailQueries {

// Appends the conditions of a search and their bound values, in placeholder
// order. Each condition is a boolean term over the list query's thread row `t`
// (and reminder row `r`); the caller joins them with AND.
void appendSearchConditions(const SearchQuery &query, QStringList &conditions, SqlArguments &arguments);

} // namespace MailQueries
