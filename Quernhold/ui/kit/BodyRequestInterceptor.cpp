/*
 * Translates the engine's resource type into the policy's smaller set, asks BodyPolicy::mayLoad,
 * and blocks and counts what is refused. A permitted request is left untouched.
 */
#include "BodyRequestInterceptor.h"

#include "BodyPolicy.h"

#include <QLoggingCategory>
#include <QWebEngineUrlRequestInfo>

namespace {
Q_LOGGING_CATEGORY(bodyLog, "quernhold.body")
} // namespace

void BodyRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // Starts as `other`, which mayLoad refuses, so a resource type without a case below is
    // blocked.
    BodyPolicy::Resource kind = BodyPolicy::Resource::other;
    switch (info.resourceType()) {
    case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        kind = BodyPolicy::Resource::mainFrame;
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        kind = BodyPolicy::Resource::subFrame;
        break;
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
        kind = BodyPolicy::Resource::image;
        break;
    default:
        break;
    }
    if (!BodyPolicy::mayLoad(info.requestUrl(), kind)) {
        // Relaxed order is enough: the count guards no other data.
        m_blocked.fetchAndAddRelaxed(1);
        qCDebug(bodyLog, "Quernhold: blocked a fetch of type %d", int(info.resourceType()));
        info.block(true);
    }
}
