import QtQuick
import QtQuick.Controls
import QtQml.Models
import Qt.labs.qmlmodels
import Quernhold

// The application's menus at the top of a window, made from the commands'
// model: a menu per row, and in it an item per row of its entries. A row
// the model changes updates its item in place; only rows that come or go
// make or drop items, so an open menu stays open while its titles and
// states follow the shown account, and a dropped item takes its shortcut
// with it.
MenuBar {
    id: bar
    objectName: "menuBar"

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

    // The style's items make no accessible part of their own: a screen
    // reader would find six nameless buttons.
    delegate: MenuBarItem {
        Accessible.role: Accessible.MenuItem
        Accessible.name: text
    }

    Instantiator {
        model: App.commands.menuModel
        delegate: Menu {
            id: menu
            required property string menuTitle
            required property CommandItemModel items
            title: menuTitle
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

            Instantiator {
                model: menu.items
                delegate: DelegateChooser {
                    role: "isDivider"
                    DelegateChoice { roleValue: true; MenuSeparator {} }
                    DelegateChoice { roleValue: false; CommandMenuItem {} }
                }
                // The instantiator owns the items: the menu only shows them.
                onObjectAdded: (index, object) => menu.insertItem(index, object as Item)
                onObjectRemoved: (index, object) => menu.takeItem(index)
            }
        }
        onObjectAdded: (index, object) => bar.insertMenu(index, object as Menu)
        onObjectRemoved: (index, object) => bar.takeMenu(index)
    }
}
