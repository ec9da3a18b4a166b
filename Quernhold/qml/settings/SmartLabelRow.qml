import QtQuick
import QtQuick.Controls
import Quernhold

// One smart label: its chip and status, its description, the Active switch
// and its Edit and Remove entries. Reports every action through its signals.
Item {
    id: row
    property string name: ""
    property string descriptionText: ""
    property string statusText: ""
    property bool isEnabled: false
    property string toggleHelp: ""
    property var chipColor: undefined
    signal toggle(bool on)
    signal edit()
    signal remove()

    width: parent ? parent.width : 0
    height: Math.max(content.height, 24) + 6 + 12
    Accessible.role: Accessible.ListItem
    Accessible.name: name + (statusText !== "" ? ", " + statusText : "") + ", " + descriptionText

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: mouse => { if (mouse.button === Qt.LeftButton) row.edit() }
        onClicked: mouse => { if (mouse.button === Qt.RightButton) contextMenu.popup() }
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: toggleSwitch.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        opacity: row.isEnabled ? 1 : 0.55
        Row {
            spacing: 8
            NameChip {
                name: row.name
                chipColor: row.chipColor
                maximumWidth: content.width - statusLabel.width - 8
            }
            Text {
                id: statusLabel
                anchors.verticalCenter: parent.verticalCenter
                text: row.statusText
                visible: text !== ""
                font.pixelSize: 11
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            width: parent.width
            text: row.descriptionText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    SettingsSwitch {
        id: toggleSwitch
        objectName: "activeSwitch"
        anchors.right: more.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        scale: 0.8
        on: row.isEnabled
        help: row.toggleHelp
        Accessible.name: "Active"
        Accessible.description: row.toggleHelp
        onFlipped: on => row.toggle(on)
    }

    RowMenu {
        id: more
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        MenuItem { text: "Edit…"; onTriggered: row.edit() }
        MenuSeparator {}
        MenuItem { text: "Remove Label…"; onTriggered: row.remove() }
    }

    Menu {
        id: contextMenu
        MenuItem { text: "Edit…"; onTriggered: row.edit() }
        MenuSeparator {}
        MenuItem { text: "Remove Label…"; onTriggered: row.remove() }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: parent.right
        height: 1
        color: Theme.separator
    }
}
