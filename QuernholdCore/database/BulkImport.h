#pragma once

class DatabasePool;

// A large import into an empty mail database. Keeping the full-text index,
// the header values index and the narrow search index up to date message by
// message costs more than half of an import's time; building them once over
// all the rows when the import ends costs a fraction of that. So while an
// import into an empty database runs, their triggers and the search index
// are set aside, with the
// statements that bring them back kept in the database itself: if the import
// stops half-way, the next opening of the database (MailDatabase) finishes
// the work, and no message stays out of the indexes.
namespace BulkImport {

// Sets the indexes aside when the database holds no message yet; returns
// whether it did (an import into a database that holds messages keeps them
// up to date as it goes, since rebuilding would read every stored message).
bool begin(DatabasePool &pool);

// Builds what begin() set aside (nothing when nothing is), one index per
// write transaction.
void finish(DatabasePool &pool);

// Whether indexes are set aside.
bool pending(DatabasePool &pool);

} // namespace BulkImport
