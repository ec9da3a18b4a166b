/*
 * Decides by scheme, frame and kind of request, and holds no state. Navigations and new windows
 * yield a Decision, fetches a yes or no, and height reports a new height or nothing. Whatever
 * matches no rule is refused.
 */
#include "BodyPolicy.h"

#include <cmath>

namespace BodyPolicy {

bool isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

Decision navigation(const QUrl &url, Navigation kind, bool isMainFrame, const QUrl &document)
{
    switch (kind) {
    case Navigation::linkClicked:
        return newWindow(url);
    case Navigation::formSubmitted:
        return {};
    case Navigation::other:
        break;
    }
    const QString scheme = url.scheme().toLower();
    if (!isMainFrame) {
        // A frame of the mail may hold inline content, never load a page.
        return {scheme == u"about" && (url.path() == u"blank" || url.path() == u"srcdoc"), std::nullopt};
    }
    // The whole address must match, so another document under the same scheme is refused. With an
    // empty `document` only "about" addresses pass.
    return {scheme == u"about" || (!document.isEmpty() && url == document), std::nullopt};
}

Decision newWindow(const QUrl &url)
{
    // A refused link gives the default Decision: it neither loads here nor opens outside.
    if (url.isEmpty() || !url.isValid() || !isOpenable(url))
        return {};
    return {false, url};
}

bool mayLoad(const QUrl &url, Resource kind)
{
    const QString scheme = url.scheme().toLower();
    switch (kind) {
    case Resource::mainFrame:
        return scheme == documentScheme || scheme == u"about";
    case Resource::subFrame:
        return scheme == u"about";
    case Resource::image:
        return scheme == cidScheme || scheme == u"data" || scheme == u"http" || scheme == u"https";
    case Resource::other:
        return false;
    }
    return false;
}

std::optional<double> reportedHeight(const QVariant &report, double zoom, double currentHeight)
{
    const int type = report.typeId();
    const bool isNumber = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong ||
                          type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::Float;
    if (!isNumber)
        return std::nullopt;
    const double value = report.toDouble();
    // Written as a negation so that NaN, which fails every comparison, is refused too; isfinite()
    // catches infinity.
    if (!(value > 0) || !std::isfinite(value))
        return std::nullopt;
    // Rounded up so the last line is not cut: 100.2 at zoom 1.5 is 150.3, giving 151. A current
    // height of 151 then yields nothing, which stops repeated reports from resizing the view.
    const double height = std::ceil(value * zoom);
    if (std::abs(currentHeight - height) > 0.5)
        return height;
    return std::nullopt;
}

} // namespace BodyPolicy
