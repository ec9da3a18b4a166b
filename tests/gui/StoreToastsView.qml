import QtQuick
import QtQuick.Window
import Quernhold

// A toast as a view issue would start it: bound to `store.toasts` alone.
Window {
    id: window
    required property MailStore store
    width: Units.px(420)
    height: Units.px(120)
    color: Theme.content
    visible: true

    HudSurface {
        objectName: "toast"
        visible: window.store.toasts.isShown
        cornerRadius: 12
        x: Units.px(16)
        y: Units.px(16)
        width: toastRow.implicitWidth + Units.px(24)
        height: toastRow.implicitHeight + Units.px(16)
        Row {
            id: toastRow
            x: Units.px(12)
            y: Units.px(8)
            spacing: Units.px(8)
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: window.store.toasts.symbol
                color: Theme.hudText
            }
            Text {
                objectName: "message"
                anchors.verticalCenter: parent.verticalCenter
                text: window.store.toasts.message
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13)
                color: Theme.hudText
            }
            HUDButton {
                objectName: "action"
                anchors.verticalCenter: parent.verticalCenter
                visible: window.store.toasts.hasAction
                title: window.store.toasts.actionTitle
                onClicked: window.store.toasts.undo()
            }
        }
    }
}
