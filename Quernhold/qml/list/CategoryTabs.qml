pragma ComponentBehavior: Bound
import QtQuick
import Quernhold

// The inbox tabs: each category with its unread count; a click makes it the
// list's category and clears the cursor and the selection.
Item {
    id: tabs
    required property ThreadListController controller
    implicitHeight: row.implicitHeight

    Row {
        id: row
        // A narrow list (a large zoom in a small window) draws the tabs
        // closer together, so the last one stays in view.
        x: Math.min(Units.px(28), tabs.width / 25)
        spacing: Math.max(Units.px(8), Math.min(Units.px(20), tabs.width / 36))
        Repeater {
            model: tabs.controller.tabs
            delegate: KitButton {
                id: tab
                required property var modelData
                required property int index
                objectName: "tab-" + modelData.title
                text: modelData.title
                padding: 0
                topPadding: Units.px(8)
                bottomPadding: Units.px(8)
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.count > 0 ? modelData.title + ", " + modelData.count : modelData.title
                Accessible.selected: modelData.isSelected
                onClicked: tabs.controller.selectTab(index)
                contentItem: Row {
                    spacing: Units.px(5)
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        font.weight: tab.modelData.isSelected ? Font.DemiBold : Font.Normal
                        color: tab.modelData.isSelected ? Theme.primary : Theme.secondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: tab.modelData.count > 0
                        text: tab.modelData.count
                        font.pixelSize: Units.px(11)
                        font.weight: Font.DemiBold
                        color: tab.modelData.isSelected ? Theme.accent : Theme.secondary
                    }
                }
                background: Item {
                    Rectangle {
                        visible: tab.modelData.isSelected
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: Units.px(2)
                        radius: height / 2
                        color: Theme.accent
                    }
                }
            }
        }
    }
}
