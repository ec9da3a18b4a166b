import QtQuick
import QtQuick.Controls
import Quernhold

// One toggle of the formatting bar: a symbol in a square that is filled
// while the format is on or the pointer is over it. It never takes the
// keyboard focus, so a click keeps the text's selection and the bar.
KitButton {
    id: button
    property string symbol
    property string help
    property bool isOn: false
    // Whether a press turns the format on and off: a screen reader is told
    // its state. One that only acts (an indent, opening the link field) has
    // no state to tell.
    property bool toggles: true

    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: Units.px(28)
    implicitHeight: Units.px(28)
    Accessible.name: Kit.iconAccessibleName(help)
    Accessible.checkable: toggles
    Accessible.checked: toggles && isOn
    // A screen reader must not offer to move the focus here: the text keeps it.
    Accessible.focusable: false
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        opacity: button.pressed ? 0.6 : 1.0
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: Units.px(13)
            color: button.isOn ? Theme.hudAccent : Theme.hudText
        }
    }
    background: Rectangle {
        radius: Units.px(6)
        color: button.isOn || button.hovered ? Theme.hudFill : "transparent"
    }
}
