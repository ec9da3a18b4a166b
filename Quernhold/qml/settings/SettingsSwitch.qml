import QtQuick
import QtQuick.Controls

// A switch of a grouped form; `toggled(on)` reports the user's flip, and the
// switch shows only what it is bound to.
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
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    ToolTip.visible: help !== "" && hovered
    ToolTip.text: help
    ToolTip.delay: 600
}
