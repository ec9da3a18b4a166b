import QtQuick
import Quernhold

// One group of a grouped form: an optional header, its rows on a rounded
// card with separators between them, and an optional footer.
Column {
    id: section
    property string header: ""
    property string footer: ""
    // An item that takes the header's place (a header with a button).
    property alias headerItem: headerSlot.data
    property alias footerItem: footerSlot.data
    default property alias rows: rowColumn.data

    width: parent ? parent.width : 0
    spacing: 6

    Column {
        id: headerSlot
        width: parent.width
        visible: section.header !== "" || children.length > 1
        Text {
            visible: section.header !== ""
            x: 4
            text: section.header
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Rectangle {
        width: parent.width
        height: rowColumn.height
        radius: 8
        color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.03)
        border.width: 1
        border.color: Theme.separator
        // No rows draw no card: an empty rectangle draws nothing and a
        // positioner skips it. Hiding it instead would hide its rows too, and
        // rows made while the card was hidden would never bring it back.

        Column {
            id: rowColumn
            width: parent.width
        }
    }

    Column {
        id: footerSlot
        width: parent.width
        visible: section.footer !== "" || children.length > 1
        Text {
            visible: section.footer !== ""
            x: 4
            width: parent.width - 8
            text: section.footer
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
