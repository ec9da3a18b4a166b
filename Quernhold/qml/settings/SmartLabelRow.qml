import QtQuick
import QtQuick.Controls
import Quernhold

// The loaded components below reach this file's ids, which Qt 6.4's qmllint
// does not follow across component boundaries.
// qmllint disable unqualified

// One smart label: its chip and status, its description, the Active switch
// and its Edit and Remove entries. Reports every action through its signals.
Item {
    id: row
    // The list's roles: a delegate that declared them again would hide
    // these from the row's own bindings.
    required property string name
    required property string descriptionText
    required property string statusText
    required property bool isEnabled
    required property string toggleHelp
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
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                contextMenu.active = true
                contextMenu.item.popup()
            }
        }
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
        objectName: "rowMenu"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        entries: entries
    }

    // The row's entries, made only when asked for (a list of many labels
    // would otherwise make every row's menus up front).
    Component {
        id: entries
        Menu {
            MenuItem { text: "Edit…"; onTriggered: row.edit() }
            MenuSeparator {}
            MenuItem { text: "Remove Label…"; onTriggered: row.remove() }
        }
    }
    Loader {
        id: contextMenu
        active: false
        sourceComponent: entries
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
