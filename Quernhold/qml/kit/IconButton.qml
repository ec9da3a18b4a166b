import QtQuick
import QtQuick.Controls
import Quernhold

// A borderless square symbol button with a hover fill and a help tooltip.
KitButton {
    id: button
    property string symbol
    property string help
    property var activeColor: undefined   // a colour, or undefined for the secondary style

    padding: 0
    implicitWidth: Units.px(28)
    implicitHeight: Units.px(28)
    Accessible.name: Kit.iconAccessibleName(help)
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        // Dimmed while pressed, as a plain button's label is.
        opacity: button.pressed ? 0.6 : 1.0
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: Units.px(13.5)
            color: button.activeColor !== undefined && button.activeColor !== null ? button.activeColor
                                                                                   : Theme.secondary
        }
    }

    background: Rectangle {
        radius: Units.px(7)
        color: button.hovered ? Theme.selection : "transparent"
        FocusRing {
            control: button
            innerRadius: Units.px(7)
        }
    }
}
