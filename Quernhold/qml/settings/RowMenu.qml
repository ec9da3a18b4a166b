import QtQuick
import QtQuick.Controls
import Quernhold

// The delegates and loaded components below reach this file's ids, which
// Qt 6.4's qmllint does not follow across component boundaries.
// qmllint disable unqualified

// The borderless "More" button at the end of a row, opening its entries.
// The menu is made when first opened: a list of many rows would otherwise
// make every row's menu up front.
AbstractButton {
    id: button
    // A Menu.
    property Component entries
    width: 20
    height: 20
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "More"
    Accessible.onPressAction: openMenu()
    property bool menuShown: false
    ToolTip.visible: hovered && !menuShown
    ToolTip.text: "More"
    ToolTip.delay: 600
    onClicked: openMenu()
    function openMenu() {
        menu.active = true
        const entries = menu.item as Menu
        entries.y = button.height
        entries.open()
    }
    background: Rectangle {
        radius: 4
        color: button.hovered ? Theme.rowHover : "transparent"
    }
    contentItem: SymbolImage {
        symbol: "ellipsis"
        size: 13
        color: Theme.secondary
    }

    Loader {
        id: menu
        active: false
        sourceComponent: button.entries
    }
    Connections {
        target: menu.item as Menu
        function onVisibleChanged() { button.menuShown = (menu.item as Menu).visible }
    }
}
