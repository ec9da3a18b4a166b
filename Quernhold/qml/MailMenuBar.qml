import QtQuick
import QtQuick.Controls
import Quernhold

// The application's menus at the top of a window, as the commands hold them.
// Items are updated in place; the menus are made anew only when the items
// themselves change (the account items come and go), so an open menu stays
// open while its titles and states follow the shown account.
MenuBar {
    id: bar
    objectName: "menuBar"

    property string shape: ""

    // The controls' own colours, taken from the theme so the bar and its
    // menus follow the light and dark looks.
    palette.button: Theme.sidebar
    palette.buttonText: Theme.primary
    palette.window: Theme.content
    palette.windowText: Theme.primary
    palette.midlight: Theme.selection
    palette.mid: Theme.separator
    palette.dark: Theme.separator
    palette.highlightedText: Theme.primary

    function shapeOf(menus) {
        return JSON.stringify(menus.map(menu => [menu.title, menu.items.map(item => item.id)]))
    }

    function rebuild(menus) {
        // The old items go with their menus: an item left alive would keep
        // its shortcut, and two items with one shortcut block each other.
        while (bar.count > 0) {
            const old = bar.menuAt(0)
            bar.removeMenu(old)
            while (old.count > 0) {
                const item = old.itemAt(0)
                old.removeItem(item)
                item.destroy()
            }
            old.destroy()
        }
        for (const menu of menus) {
            const made = menuComponent.createObject(bar, { title: menu.title })
            for (const item of menu.items) {
                // Made inside the bar, so that they belong to the window's scene.
                made.addItem(item.id === "" ? dividerComponent.createObject(bar)
                                            : itemComponent.createObject(bar, { commandId: item.id }))
            }
            bar.addMenu(made)
        }
    }

    function update() {
        const menus = App.commands.menus
        const shape = shapeOf(menus)
        if (shape !== bar.shape) {
            rebuild(menus)
            bar.shape = shape
        }
        for (let m = 0; m < menus.length; ++m) {
            const menu = bar.menuAt(m)
            const items = menus[m].items
            for (let i = 0; i < items.length; ++i) {
                if (items[i].id === "")
                    continue
                const action = menu.itemAt(i).action
                action.text = items[i].title
                action.shortcut = items[i].shortcut
                action.enabled = items[i].enabled
                action.checkable = items[i].checkable
                action.checked = items[i].checked
            }
        }
    }

    Component {
        id: menuComponent
        Menu {
            id: menu
            // As wide as its widest item, so a title never runs into its keys.
            width: {
                let widest = 200
                for (let i = 0; i < menu.count; ++i)
                    widest = Math.max(widest, menu.itemAt(i).implicitWidth)
                return widest
            }
            palette.window: Theme.content
            palette.windowText: Theme.primary
            palette.midlight: Theme.selection
            palette.mid: Theme.separator
            palette.dark: Theme.separator
            palette.highlightedText: Theme.primary
        }
    }
    // A checkable action turns itself on or off when chosen; the commands
    // decide, so the states are read back once the choice has acted. (Qt
    // 6.4's qmllint does not see the bar's id from inside a component.)
    Component { id: itemComponent; CommandMenuItem { onTriggered: Qt.callLater(bar.update) } } // qmllint disable unqualified
    Component { id: dividerComponent; MenuSeparator {} }

    Connections {
        target: App.commands
        function onMenusChanged() { bar.update() }
    }
    Component.onCompleted: update()
}
