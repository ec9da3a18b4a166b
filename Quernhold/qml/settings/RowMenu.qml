import QtQuick
import QtQuick.Controls
import Quernhold

// The borderless "More" button at the end of a row, opening its entries.
AbstractButton {
    id: button
    property alias menu: menu
    default property alias entries: menu.contentData
    width: 20
    height: 20
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "More"
    Accessible.onPressAction: menu.open()
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: "More"
    ToolTip.delay: 600
    onClicked: menu.open()
    background: Rectangle {
        radius: 4
        color: button.hovered ? Theme.rowHover : "transparent"
    }
    contentItem: SymbolImage {
        symbol: "ellipsis"
        size: 13
        color: Theme.secondary
    }

    Menu {
        id: menu
        y: button.height
    }
}
