#pragma once

#include <QStringList>

class QTextDocument;

// The markers drawn before list paragraphs: a number and a period for
// numbered items, counted per level; the bullet of the level (•, ◦, ▪ in
// turn) for bulleted ones. Any paragraph without a list ends all numbering, a
// bullet resets its level's count, and deeper levels start again whenever a
// shallower item comes between.
namespace ListMarkers {

// One entry per paragraph: its marker, or empty when it has none.
QStringList markers(const QTextDocument &document);
QString bullet(qint64 level);

} // namespace ListMarkers
