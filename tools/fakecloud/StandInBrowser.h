#pragma once

#include <QString>
#include <QUrl>

// What the user's browser does on the stand-in's sign-in page: it loads the
// page and hands the "quernhold:" address the page redirects to over to the
// running application, through the same local socket the desktop's scheme
// handler uses. For tools and tests that sign in without a browser.
namespace StandInBrowser {
// Starts loading `page` and returns at once (an opener of BrowserSignIn).
// A page that does not redirect to a "quernhold:" address is logged and
// nothing is handed over.
bool open(const QUrl &page, const QString &socketPath);
} // namespace StandInBrowser
