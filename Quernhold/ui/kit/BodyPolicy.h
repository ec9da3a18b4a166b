#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

// The rules that keep a message body inert: what its page may load, where it
// may navigate, which links leave for the user's browser or mail program,
// and how its reported height becomes the view's.
namespace BodyPolicy {

// The scheme of inline images, answered from the account's attachment copies.
inline const QString cidScheme = QStringLiteral("quernhold-cid");
// The scheme the document itself is served under (a data: address would
// limit bodies to 2 MB).
inline const QString documentScheme = QStringLiteral("quernhold-body");

enum class Navigation { linkClicked, formSubmitted, other };

struct Decision {
    bool allow = false;
    std::optional<QUrl> openExternally; // handed to the user's browser or mail program
    bool operator==(const Decision &) const = default;
};

// "http", "https" and "mailto" links open outside; nothing else does.
bool isOpenable(const QUrl &url);

// A navigation of the page. Links never navigate inside the view; forms are
// never submitted; a subframe may only become an empty document; the main
// frame may only load `document`, the view's own, and never the document of
// another message (a refresh naming its address).
Decision navigation(const QUrl &url, Navigation kind, bool isMainFrame, const QUrl &document);

// A link that asks for a new window (a "_blank" target, a middle click): the
// same as a click on it. No window is ever made.
Decision newWindow(const QUrl &url);

enum class Resource { mainFrame, subFrame, image, other };

// Whether the page may fetch `url`: the document, its inline images, data:
// and remote images; never remote style sheets, fonts, media, objects,
// frames, scripts or prefetches.
bool mayLoad(const QUrl &url, Resource kind);

// The view's new height for a height report of the page (CSS pixels, shown at
// `zoom`), or nothing when the report is no positive number or changes the
// height by half a point or less.
std::optional<double> reportedHeight(const QVariant &report, double zoom, double currentHeight);

} // namespace BodyPolicy
