import QtQuick
import QtQuick.Controls
import Quernhold

// The loaded components below reach this file's ids, which Qt 6.4's qmllint
// does not follow across component boundaries.
// qmllint disable unqualified

// A Gmail label that is not a smart label yet.
Item {
    id: row
    // The list's role: declared again in a delegate, it would hide this
    // one from the row's own bindings.
    required property string name
    property var chipColor: undefined
    signal setUp()
    signal remove()

    width: parent ? parent.width : 0
    height: 36
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onDoubleClicked: mouse => { if (mouse.button === Qt.LeftButton) row.setUp() }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                contextMenu.active = true
                contextMenu.item.popup()
            }
        }
    }
    NameChip {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: row.name
        chipColor: row.chipColor
        maximumWidth: row.width - setUpButton.width - 48
    }
    FormButton {
        id: setUpButton
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "Set Up…"
        font.pixelSize: 12
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: "Describe what belongs under this label, so Quernhold can apply it"
        ToolTip.delay: 600
        onClicked: row.setUp()
    }
    // Made only when asked for: a list of many labels would otherwise make
    // every row's menu up front.
    Loader {
        id: contextMenu
        active: false
        sourceComponent: Menu {
            MenuItem { text: "Set Up…"; onTriggered: row.setUp() }
            MenuSeparator {}
            MenuItem { text: "Remove Label…"; onTriggered: row.remove() }
        }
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
