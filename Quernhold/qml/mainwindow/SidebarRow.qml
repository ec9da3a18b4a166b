import QtQuick
import Quernhold

// One row of the sidebar: "Compose", a section title, or a mailbox, outbox or
// label with its count. Titles come from the account (label names) and are
// shown as plain text.
Item {
    id: row
    required property int index
    required property string rowId
    required property int kind
    required property string title
    required property string symbol
    required property color dotColor
    required property string countText
    required property bool isSelected
    required property bool isExpanded
    readonly property bool isHeader: kind === SidebarModel.Header
    signal activated()

    objectName: "sidebarRow." + rowId
    implicitHeight: isHeader ? header.implicitHeight + Units.px(24) : label.implicitHeight + Units.px(12)
    Accessible.role: isHeader ? Accessible.Button : Accessible.ListItem
    Accessible.name: countText === "" ? title : title + ", " + countText
    Accessible.selected: isSelected
    Accessible.onPressAction: row.activated()

    Rectangle {
        visible: !row.isHeader
        anchors.fill: parent
        radius: Units.px(7)
        color: Theme.selection
        opacity: row.isSelected ? 1 : (hover.containsMouse ? 0.55 : 0)
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }

    // A section title.
    Row {
        id: header
        visible: row.isHeader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Units.px(8)
        anchors.rightMargin: Units.px(8)
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.px(6)
        Text {
            width: parent.width - chevron.width
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            font.weight: Font.Medium
            color: Theme.secondary
        }
        SymbolImage {
            id: chevron
            symbol: "chevron.down"
            size: Units.px(10)
            color: Theme.tertiary
            rotation: row.isExpanded ? 0 : -90
        }
    }

    // A mailbox, the outbox, a label or "Compose".
    Row {
        visible: !row.isHeader
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Units.px(8)
        anchors.rightMargin: Units.px(8)
        spacing: Units.px(10)
        Item {
            width: Units.px(18)
            height: label.height
            Rectangle {
                visible: row.dotColor.a > 0
                anchors.centerIn: parent
                width: Units.px(7)
                height: width
                radius: width / 2
                color: row.dotColor
            }
            SymbolImage {
                visible: row.dotColor.a === 0 && row.symbol !== ""
                anchors.centerIn: parent
                symbol: row.symbol
                size: Units.px(13)
                color: Theme.secondary
            }
        }
        Text {
            id: label
            width: parent.width - Units.px(18) - count.width - 2 * parent.spacing
            elide: Text.ElideRight
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13.5)
            font.weight: row.isSelected ? Font.Medium : Font.Normal
            color: Theme.primary
            opacity: 0.9
        }
        Text {
            id: count
            anchors.verticalCenter: label.verticalCenter
            text: row.countText
            font.pixelSize: Units.px(12)
            color: Theme.secondary
        }
    }
}
