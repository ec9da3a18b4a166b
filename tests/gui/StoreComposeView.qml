import QtQuick
import QtQuick.Window
import Quernhold

// A compose page as a view issue would start it: bound to `store.compose` alone.
Window {
    id: window
    required property MailStore store
    width: Units.px(420)
    height: Units.px(140)
    color: Theme.content
    visible: true

    Column {
        x: Units.px(16)
        y: Units.px(16)
        spacing: Units.px(8)

        Text {
            objectName: "state"
            text: {
                switch (window.store.compose.state) {
                case StoreCompose.Editing:
                    return qsTr("Editing")
                case StoreCompose.Sending:
                    return qsTr("Sending")
                case StoreCompose.Failed:
                    return qsTr("Failed")
                }
                return qsTr("Closed")
            }
            font.pixelSize: Units.px(18)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "body"
            visible: window.store.compose.isOpen
            text: window.store.compose.body
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13)
            color: Theme.primary
        }
    }
}
