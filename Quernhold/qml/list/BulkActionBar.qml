pragma ComponentBehavior: Bound
import QtQuick
import Quernhold

// The floating bar over a multi-selection: the count, the actions for the
// whole selection and Deselect.
HudSurface {
    id: bar
    required property MailStore store
    cornerRadius: 12
    visible: barModel.isShown
    Accessible.role: Accessible.ToolBar
    Accessible.name: barModel.countText

    BulkBarModel {
        id: barModel
        store: bar.store
    }

    component Divider: Item {
        implicitWidth: Units.px(1) + Units.px(8)
        implicitHeight: Units.px(18)
        Rectangle {
            anchors.centerIn: parent
            width: Units.px(1)
            height: Units.px(18)
            color: Theme.hudDivider
        }
    }

    Item {
        implicitWidth: row.implicitWidth + Units.px(12)
        implicitHeight: row.implicitHeight + Units.px(12)
        width: implicitWidth
        height: implicitHeight
    Row {
        id: row
        x: Units.px(6)
        y: Units.px(6)
        spacing: Units.px(2)
        Text {
            objectName: "bulkCount"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: Units.px(10)
            rightPadding: Units.px(10)
            text: barModel.countText
            font.pixelSize: Units.px(13)
            font.weight: Font.DemiBold
            color: Theme.hudText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Divider { anchors.verticalCenter: parent.verticalCenter }
        Repeater {
            model: barModel.buttons
            delegate: HUDButton {
                required property var modelData
                objectName: "bulk-" + modelData.action
                title: modelData.title
                symbol: modelData.symbol
                key: modelData.key
                isProminent: modelData.isProminent
                help: modelData.help
                onClicked: barModel.trigger(modelData.action)
            }
        }
        Divider { anchors.verticalCenter: parent.verticalCenter }
        HUDButton {
            objectName: "bulk-deselect"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"
            help: barModel.deselectHelp
            onClicked: barModel.trigger("deselect")
        }
    }
    }
}
