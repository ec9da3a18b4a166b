/*
 * Downloads a picture and paints it cropped to a circle, fading it in. A new source drops the old
 * picture and request, and load() starts another through the QML engine's network manager.
 * finished() decodes the answer and starts the animation, whose values drive the opacity used in
 * paint(). m_reply marks the current request, so answers from any other are discarded.
 */
#include "AvatarPicture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QVariantAnimation>

namespace {
// Pictures are small; a larger answer is not one.
constexpr qint64 maximumPictureBytes = 8 * 1024 * 1024;
}

AvatarPicture::AvatarPicture(QQuickItem *parent) : QQuickPaintedItem(parent), m_animation(new QVariantAnimation(this))
{
    setAntialiasing(true);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fade = value.toReal();
        update();
    });
}

AvatarPicture::~AvatarPicture()
{
    if (m_reply)
        m_reply->abort();
}

void AvatarPicture::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void AvatarPicture::load()
{
    // Aborting makes the reply emit finished, so finished() schedules its deletion and stops at
    // the error without touching the image.
    if (m_reply)
        m_reply->abort();
    // Taken before the image is cleared, so that the signal goes out only if a picture was really
    // lost.
    const bool wasLoaded = loaded();
    m_image = QImage();
    m_fade = 0;
    if (wasLoaded)
        emit loadedChanged();
    update();
    if (!m_source.isValid() || m_source.isEmpty())
        return;
    QQmlEngine *engine = qmlEngine(this);
    // An item without a QML engine has no network manager and simply stays empty.
    QNetworkAccessManager *network = engine ? engine->networkAccessManager() : nullptr;
    if (!network)
        return;
    QNetworkRequest request(m_source);
    // Follows redirects, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Counts the bytes that have arrived, not the announced total, which may be absent or
        // wrong.
        if (received > maximumPictureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void AvatarPicture::finished(QNetworkReply *reply)
{
    // Comes before the check below so that outdated replies are freed too.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    // On a failed download or undecodable data the item stays empty, and loadedChanged is not
    // emitted.
    if (reply->error() != QNetworkReply::NoError)
        return;
    QImage image;
    if (!image.loadFromData(reply->readAll()))
        return;
    m_image = std::move(image);
    emit loadedChanged();
    m_animation->start();
}

void AvatarPicture::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF bounds = boundingRect();
    QPainterPath circle;
    circle.addEllipse(bounds);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->setOpacity(m_fade);
    // Fill the circle, keeping the aspect ratio; the overflow is cropped.
    const QSizeF imageSize = m_image.size();
    // The larger ratio makes the picture cover both sides: 200 by 100 in a 40 by 40 item gives
    // max(0.2, 0.4) = 0.4, so it is drawn 80 by 40 and loses 20 on the left and right.
    const qreal scale = std::max(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
    const QSizeF drawn = imageSize * scale;
    const QRectF target(bounds.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter->drawImage(target, m_image);
}
