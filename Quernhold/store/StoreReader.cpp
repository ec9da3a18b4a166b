/*
 * Turns the store's open-conversation state into values QML can bind to. Each getter works its
 * answer out from the store when called, and each setter or command passes straight on to it. A
 * change comes back through the store's signals, which the constructor repeats, so a view that
 * writes a value learns of it by the same path as any other change.
 */
#include "StoreReader.h"

#include "MailStore.h"

#include <algorithm>
#include <limits>

StoreReader::StoreReader(MailStore &store) : QObject(&store), store_(store)
{
    connect(&store, &MailStore::pathChanged, this, &StoreReader::pathChanged);
    connect(&store, &MailStore::openThreadChanged, this, &StoreReader::openThreadChanged);
    connect(&store, &MailStore::selectedMessageIDChanged, this, &StoreReader::selectedMessageIDChanged);
    connect(&store, &MailStore::attachmentPreviewRequestChanged, this, &StoreReader::attachmentPreviewRequestChanged);
    connect(&store, &MailStore::quoteToggleRequestChanged, this, &StoreReader::quoteToggleRequestChanged);
    // The position follows the path and every input of the list shown.
    for (auto changed :
         {&MailStore::pathChanged, &MailStore::threadsChanged, &MailStore::threadTotalChanged,
          &MailStore::showUnreadOnlyChanged, &MailStore::isSearchActiveChanged, &MailStore::searchTextChanged})
        connect(&store, changed, this, &StoreReader::positionChanged);
}

QStringList StoreReader::path() const
{
    return store_.path();
}

void StoreReader::setPath(const QStringList &path)
{
    store_.setPath(path);
}

QString StoreReader::threadId() const
{
    return store_.path().isEmpty() ? QString() : store_.path().last();
}

bool StoreReader::isOpen() const
{
    return !store_.path().isEmpty();
}

bool StoreReader::isLoaded() const
{
    const std::optional<ThreadDetail> &open = store_.openThread();
    // The store can still hold the conversation read before while the path already names another.
    // Comparing the ids keeps `subject()` and `messageCount()` from showing the former one's
    // values under the new path.
    return open && !store_.path().isEmpty() && open->summary.record.id == store_.path().last();
}

QString StoreReader::subject() const
{
    return isLoaded() ? store_.openThread()->summary.record.subject : QString();
}

int StoreReader::messageCount() const
{
    return isLoaded() ? int(store_.openThread()->messages.size()) : 0;
}

QString StoreReader::selectedMessageID() const
{
    return store_.selectedMessageID().value_or(QString());
}

void StoreReader::setSelectedMessageID(const QString &id)
{
    // QML has no optional strings, so empty text stands for no selection here and the getter turns
    // it back the same way.
    store_.setSelectedMessageID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

int StoreReader::positionIndex() const
{
    const auto position = store_.openPosition();
    return position ? position->index : -1;
}

int StoreReader::positionTotal() const
{
    const auto position = store_.openPosition();
    // The total is 64-bit in the store; a larger one is held at the greatest int rather than
    // wrapping to a negative number.
    return position ? int(std::min<qint64>(position->total, std::numeric_limits<int>::max())) : 0;
}

int StoreReader::attachmentPreviewRequest() const
{
    return store_.attachmentPreviewRequest();
}

int StoreReader::quoteToggleRequest() const
{
    return store_.quoteToggleRequest();
}

void StoreReader::close()
{
    store_.setPath({});
}

void StoreReader::openAdjacent(int offset)
{
    store_.openAdjacent(offset);
}

void StoreReader::moveMessageSelection(int offset)
{
    store_.moveMessageSelection(offset);
}

void StoreReader::setHoveredMessageID(const QString &id)
{
    store_.setHoveredMessageID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

QVariant StoreReader::takeAttachmentPreviewID()
{
    // The id is copied out before the store's value is cleared, so a second call returns undefined
    // until a new id is set.
    const std::optional<qint64> id = store_.attachmentPreviewID();
    store_.setAttachmentPreviewID(std::nullopt);
    return id ? QVariant(*id) : QVariant();
}
