pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quernhold

// The menu that acts on a set of conversations, its items made from the
// store's state each time it opens.
Menu {
    id: menu
    required property ThreadMenuBuilder builder

    // Builds the items for `targets` and opens at `position` in `parent`.
    function openFor(targets: list<string>, position: point) {
        builder.build(targets)
        while (menu.count > 0)
            menu.removeItem(menu.itemAt(0))
        for (const entry of builder.items) {
            if (entry.kind === "separator")
                menu.addItem(separatorComponent.createObject(null))
            else if (entry.kind === "labels")
                menu.addMenu(labelsComponent.createObject(null, { entry: entry }))
            else
                menu.addItem(itemComponent.createObject(null, { entry: entry }))
        }
        menu.popup(position.x, position.y)
    }

    Component {
        id: itemComponent
        MenuItem {
            required property var entry
            objectName: "menu-" + entry.action
            text: entry.title
            icon.source: Kit.symbolSource(entry.symbol, entry.destructive ? "#e5484d" : Theme.primary)
            icon.width: Units.px(15)
            icon.height: Units.px(15)
            palette.windowText: entry.destructive ? "#e5484d" : Theme.primary
            Accessible.name: entry.title
            onTriggered: menu.builder.trigger(entry.action)
        }
    }
    Component {
        id: separatorComponent
        MenuSeparator {}
    }
    Component {
        id: labelsComponent
        Menu {
            id: labels
            required property var entry
            title: entry.title
            Instantiator {
                model: labels.entry.labels
                delegate: MenuItem {
                    required property var modelData
                    text: Kit.labelName(modelData.name)
                    checkable: true
                    checked: modelData.checked
                    Accessible.name: text
                    onTriggered: menu.builder.toggleLabel(modelData.labelId)
                }
                onObjectAdded: (index, object) => labels.insertItem(index, object)
                onObjectRemoved: (index, object) => labels.removeItem(object)
            }
        }
    }
}
