#pragma once

#include "ui/kit/SettingChoices.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppSettings;

// The preview's sample new-mail banner: it follows the two notification
// settings, and each change of the scope, and each switch of the sound to
// on, delivers it again (a new delivery number replaces the banner).
class PreviewBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int delivery READ delivery NOTIFY deliveryChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(bool showsStack READ showsStack NOTIFY changed)
    Q_PROPERTY(QString from READ from CONSTANT)
    Q_PROPERTY(QString subject READ subject CONSTANT)
    // "2 more from your inbox" for the whole inbox, else empty text.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)

public:
    explicit PreviewBannerModel(QObject *parent = nullptr);
    void setSettings(AppSettings *settings);

    int delivery() const { return delivery_; }
    bool isVisible() const { return scope_ != NotificationScope::off; }
    bool showsStack() const { return scope_ == NotificationScope::inbox; }
    QString from() const;
    QString subject() const;
    QString detail() const;

signals:
    void deliveryChanged();
    void changed();

private:
    void deliver();

    QPointer<AppSettings> settings_;
    NotificationScope scope_ = NotificationScope::primary;
    bool sound_ = true;
    int delivery_ = 0;
};
