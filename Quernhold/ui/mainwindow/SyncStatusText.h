#pragma once

#include "store/MailStore.h"

#include "database/ViewModels.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The sidebar's one-line sync footer: a dot, a short text and, after a failed
// sync while online, "Retry". An expired session wins over being offline,
// which wins over the sync phase. The text is read again every 30 seconds so
// that "Synced 2 minutes ago" moves on without a change in the store.
class SyncStatusText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(Dot dot READ dot NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)

public:
    enum class Dot { Orange, Green, Accent, Red };
    Q_ENUM(Dot)

    struct Input {
        SyncStatus status;
        bool isOnline = true;
        qint64 pendingActions = 0;
        bool isSignedOut = false;
    };
    struct Output {
        QString label;
        Dot dot = Dot::Green;
        bool canRetry = false;
        QString tooltip;
        bool operator==(const Output &) const = default;
    };

    static constexpr int refreshSeconds = 30;

    static Output evaluate(const Input &input, const QDateTime &now, const QLocale &locale);
    // `then` relative to `now` in words of the locale ("now", "2 minutes ago",
    // "yesterday"), in the largest whole unit that fits.
    static QString relative(const QDateTime &then, const QDateTime &now, const QLocale &locale);

    explicit SyncStatusText(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    // The clock and the language of the text; the system's by default.
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }
    void setLocale(const QLocale &locale) { locale_ = locale; }
    // How often the text is read again (30 s; shorter in tests).
    int tickInterval() const { return tick_.interval(); }
    void setTickInterval(int ms) { tick_.setInterval(ms); }

    Output current() const;
    QString label() const { return current().label; }
    Dot dot() const { return current().dot; }
    bool canRetry() const { return current().canRetry; }
    QString tooltip() const { return current().tooltip; }

    Q_INVOKABLE void retry();

signals:
    void storeChanged();
    void changed();

private:
    QPointer<MailStore> store_;
    QList<QMetaObject::Connection> connections_;
    std::function<QDateTime()> now_;
    QLocale locale_;
    QTimer tick_;
};
