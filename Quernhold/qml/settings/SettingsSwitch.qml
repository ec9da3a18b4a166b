import QtQuick
import QtQuick.Controls
import Quernhold

// A switch of a grouped form; `toggled(on)` reports the user's flip, and the
// switch shows only what it is bound to. Drawn in the theme's colours: the
// control style's own palette stays light in dark mode.
Switch {
    id: control
    property bool on: false
    property string help: ""
    signal flipped(bool on)

    checked: on
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => control.on)
        control.flipped(wanted)
    }
    padding: 0
    // The style's size counts its label, which this switch has none of.
    implicitWidth: indicator.implicitWidth + leftPadding + rightPadding
    implicitHeight: indicator.implicitHeight + topPadding + bottomPadding
    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        opacity: control.enabled ? 1 : 0.45
        color: control.checked ? Theme.accent : (Theme.isDark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.12))
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.accent : (control.checked ? Theme.accent : Theme.separator)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.15)
            Behavior on x {
                enabled: !Appearance.reduceMotion
                NumberAnimation {
                    duration: 120
                }
            }
        }
    }
    contentItem: Item {}
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 600
}
