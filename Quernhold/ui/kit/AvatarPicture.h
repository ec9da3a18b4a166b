#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;
class QVariantAnimation;

// A person's picture, loaded asynchronously from its address, scaled to fill a
// circle (overflow cropped), fading in over 0.15 s once loaded. While loading
// and after a failure it draws nothing (there is no retry).
class AvatarPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    explicit AvatarPicture(QQuickItem *parent = nullptr);
    ~AvatarPicture() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    bool loaded() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void loadedChanged();

private:
    void load();
    void finished(QNetworkReply *reply);

    QUrl m_source;
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    qreal m_fade = 0;
    QVariantAnimation *m_animation;
};
