#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The open conversation's part of the mail store: the navigation path, the
// conversation as last read, its keyboard-selected message, where it stands
// in the list, and the one-off requests the reader acts on. Like the other
// parts it keeps no state: it reads and writes the store and repeats its
// signals.
class StoreReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the mail store")

    Q_PROPERTY(QStringList path READ path WRITE setPath NOTIFY pathChanged)
    // The last id of the path; empty text while the list shows.
    Q_PROPERTY(QString threadId READ threadId NOTIFY pathChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY pathChanged)
    // The conversation of `threadId` has been read.
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY openThreadChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY openThreadChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY openThreadChanged)
    // Empty text for none.
    Q_PROPERTY(
        QString selectedMessageID READ selectedMessageID WRITE setSelectedMessageID NOTIFY selectedMessageIDChanged)
    // The open conversation's place in the list shown: its index, and the
    // total; -1 and 0 while it is not in the list.
    Q_PROPERTY(int positionIndex READ positionIndex NOTIFY positionChanged)
    Q_PROPERTY(int positionTotal READ positionTotal NOTIFY positionChanged)
    Q_PROPERTY(int attachmentPreviewRequest READ attachmentPreviewRequest NOTIFY attachmentPreviewRequestChanged)
    Q_PROPERTY(int quoteToggleRequest READ quoteToggleRequest NOTIFY quoteToggleRequestChanged)

public:
    explicit StoreReader(MailStore &store);

    QStringList path() const;
    void setPath(const QStringList &path);
    QString threadId() const;
    bool isOpen() const;
    bool isLoaded() const;
    QString subject() const;
    int messageCount() const;
    QString selectedMessageID() const;
    void setSelectedMessageID(const QString &id);
    int positionIndex() const;
    int positionTotal() const;
    int attachmentPreviewRequest() const;
    int quoteToggleRequest() const;

    // Back to the list.
    Q_INVOKABLE void close();
    Q_INVOKABLE void openAdjacent(int offset);
    Q_INVOKABLE void moveMessageSelection(int offset);
    // The message under the pointer; empty text when it leaves.
    Q_INVOKABLE void setHoveredMessageID(const QString &id);
    // The attachment row id the requested preview starts at, or undefined;
    // reading it resets it.
    Q_INVOKABLE QVariant takeAttachmentPreviewID();

signals:
    void pathChanged();
    void openThreadChanged();
    void selectedMessageIDChanged();
    void positionChanged();
    void attachmentPreviewRequestChanged();
    void quoteToggleRequestChanged();

private:
    MailStore &store_;
};
