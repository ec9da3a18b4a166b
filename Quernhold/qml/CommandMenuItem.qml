import QtQuick
import QtQuick.Controls
import Quernhold

// One item of the menu bar: its title with its shortcut at the right edge.
// The shortcut is bound for the window whether the menu is open or not.
MenuItem {
    id: control
    property string commandId

    action: Action {
        onTriggered: App.commands.trigger(control.commandId)
    }

    contentItem: Item {
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0
        implicitWidth: indicatorPadding + title.implicitWidth + (keys.text ? 32 + keys.implicitWidth : 0)
        implicitHeight: Math.max(title.implicitHeight, keys.implicitHeight)
        opacity: control.enabled ? 1 : 0.45

        Text {
            id: title
            objectName: "titleText"
            x: parent.indicatorPadding
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.highlighted ? control.palette.highlightedText : control.palette.windowText
        }
        Text {
            id: keys
            objectName: "shortcutText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.action.shortcut
            font: control.font
            color: title.color
            opacity: 0.7
        }
    }
}
