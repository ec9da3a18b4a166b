/*
 * Keeps copies of the two notification settings and raises the delivery number when a change
 * should show the banner again. Each change signal is compared with the copy, so a repeated one
 * delivers nothing.
 */
#include "ui/onboarding/PreviewBannerModel.h"

#include "ui/kit/AppSettings.h"
#include "ui/onboarding/PreviewContent.h"

PreviewBannerModel::PreviewBannerModel(QObject *parent) : QObject(parent)
{
    setSettings(&AppSettings::shared());
}

void PreviewBannerModel::setSettings(AppSettings *settings)
{
    // Without this the earlier settings would go on driving the banner beside the new ones.
    if (settings_)
        disconnect(settings_, nullptr, this, nullptr);
    settings_ = settings;
    if (!settings)
        return;
    // Copied before connecting, so taking on settings emits changed but delivers no banner.
    scope_ = settings->notifications();
    sound_ = settings->notificationSound();
    connect(settings, &AppSettings::notificationsChanged, this, [this] {
        const NotificationScope scope = settings_->notifications();
        if (scope == scope_)
            return;
        scope_ = scope;
        emit changed();
        deliver();
    });
    connect(settings, &AppSettings::notificationSoundChanged, this, [this] {
        const bool sound = settings_->notificationSound();
        // Worked out before sound_ is overwritten: off to on delivers, on to off only updates the
        // copy.
        const bool turnedOn = sound && !sound_;
        sound_ = sound;
        if (turnedOn)
            deliver();
    });
    emit changed();
}

QString PreviewBannerModel::from() const
{
    return PreviewContent::sampleSender;
}

QString PreviewBannerModel::subject() const
{
    return PreviewContent::sampleSubject;
}

QString PreviewBannerModel::detail() const
{
    return showsStack() ? QStringLiteral("2 more from your inbox") : QString();
}

void PreviewBannerModel::deliver()
{
    ++delivery_;
    emit deliveryChanged();
}
