#pragma once

#include <QString>

// The naming rule between record fields and table columns.
namespace SnakeCase {

// Field name to column name: "threadId" -> "thread_id", "rfcMessageId" ->
// "rfc_message_id", "avatarURL" -> "avatar_url", "HTMLBody" -> "html_body".
QString columnName(QStringView fieldName);

// Column name to field name: "thread_id" -> "threadId"; leading and trailing
// underscores stay; a name without an inner underscore is used unchanged.
QString fieldName(QStringView columnName);

} // namespace SnakeCase
