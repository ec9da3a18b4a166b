import QtQuick
import Quernhold

// One row's slice of a grouped form's card, for a list that makes only the
// rows in view: the slices of a group draw one rounded card together, the
// first and the last with the card's rounded ends.
Item {
    id: slice
    property bool first: false
    property bool last: false
    // The form's margin on either side of the card.
    property real inset: 20
    default property alias content: holder.data

    height: holder.childrenRect.height
    // The card's rounded ends and its top and bottom edges lie outside the
    // slices that are not at an end.
    clip: !(first && last)

    Rectangle {
        x: slice.inset
        y: slice.first ? 0 : -2 * radius
        width: slice.width - 2 * slice.inset
        height: slice.height - y + (slice.last ? 0 : 2 * radius)
        radius: 8
        color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
        border.width: 1
        border.color: Theme.separator
    }
    Item {
        id: holder
        x: slice.inset
        width: slice.width - 2 * slice.inset
        height: childrenRect.height
    }
}
