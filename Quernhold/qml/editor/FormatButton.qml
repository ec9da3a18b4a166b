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

    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: Units.px(28)
    implicitHeight: Units.px(28)
    Accessible.name: Kit.iconAccessibleName(help)
    Accessible.checkable: true
    Accessible.checked: isOn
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
