import QtQuick
import QtQuick.Controls
import Quernhold

// One item of the menu bar, a row of the commands' menu model: its title
// with its shortcut at the right edge. The shortcut is bound for the window
// whether the menu is open or not.
MenuItem {
    id: control
    required property string commandId
    required property string title
    required property string shortcut
    required property bool isEnabled
    required property bool isCheckable
    required property bool isChecked

    action: Action {
        text: control.title
        shortcut: control.shortcut
        enabled: control.isEnabled
        checkable: control.isCheckable
        checked: control.isChecked
        onTriggered: {
            App.commands.trigger(control.commandId)
            // A checkable action turns itself on or off when chosen; the
            // commands decide, so the state follows the model again.
            checked = Qt.binding(() => control.isChecked)
        }
    }

    contentItem: Item {
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0
        implicitWidth: indicatorPadding + titleLabel.implicitWidth + (keys.text ? 32 + keys.implicitWidth : 0)
        implicitHeight: Math.max(titleLabel.implicitHeight, keys.implicitHeight)
        opacity: control.enabled ? 1 : 0.45

        Text {
            id: titleLabel
            objectName: "titleText"
            x: parent.indicatorPadding
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.highlighted ? control.palette.highlightedText : control.palette.windowText
            Accessible.ignored: true
        }
        Text {
            id: keys
            objectName: "shortcutText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.shortcut
            font: control.font
            color: titleLabel.color
            opacity: 0.7
            Accessible.ignored: true
        }
    }
}
