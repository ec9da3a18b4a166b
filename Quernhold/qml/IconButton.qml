import QtQuick
import QtQuick.Controls
import Quernhold

// A borderless square symbol button with a hover fill and a help tooltip.
AbstractButton {
    id: button
    property string symbol
    property string help
    property var activeColor: undefined   // a colour, or undefined for the secondary style
    readonly property real s: InterfaceZoom.scale

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 0
    implicitWidth: 28 * s
    implicitHeight: 28 * s
    Accessible.name: Kit.iconAccessibleName(help)
    ToolTip.visible: hovered && help !== ""
    ToolTip.text: help
    ToolTip.delay: 600

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: 13.5 * button.s
            color: button.activeColor !== undefined && button.activeColor !== null ? button.activeColor
                                                                                   : Theme.secondary
        }
    }

    background: Rectangle {
        radius: 7 * button.s
        color: button.hovered ? Theme.selection : "transparent"
    }
}
