import QtQuick
import Quernhold

// One labelled row of a grouped form: the title (and a line beneath it) on
// the left, the control on the right.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    default property alias control: controlSlot.data
    property bool separator: true

    width: parent ? parent.width : 0
    implicitHeight: Math.max(36, Math.max(titles.implicitHeight, controlSlot.childrenRect.height) + 16)
    height: implicitHeight

    Column {
        id: titles
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: controlSlot.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            visible: text !== ""
            elide: Text.ElideRight
            font.pixelSize: 13
            color: row.enabled ? Theme.primary : Theme.tertiary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: row.subtitle
            visible: text !== ""
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        id: controlSlot
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }

    Rectangle {
        visible: row.separator
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: parent.right
        height: 1
        color: Theme.separator
    }
}
