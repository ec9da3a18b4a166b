import QtQuick
import QtQuick.Controls
import Quernhold

// The small symbol button of a thread row (star, done, remind); it acts on
// its row's thread alone.
KitButton {
    id: button
    property string symbol
    property string help
    property var tint: undefined   // a colour that always colours the symbol, or undefined

    padding: 0
    implicitWidth: Units.px(28)
    implicitHeight: Units.px(26)
    Accessible.name: Kit.iconAccessibleName(help)
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        opacity: button.pressed ? 0.6 : 1.0
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: Units.px(12)
            color: button.tint !== undefined && button.tint !== null ? button.tint
                                                                   : (button.hovered ? Theme.primary : Theme.secondary)
        }
    }
    background: Rectangle {
        radius: Units.px(6)
        color: button.hovered ? Theme.selection : "transparent"
    }
}
