import QtQuick
import QtQuick.Controls
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The account's one toast: a symbol, the message and, when the toast has an
// action, a divider and its button. Each toast is a view of its own (keyed
// by its id), so a newer toast replaces the view and announces itself.
Item {
    id: root
    required property MailStore store
    implicitWidth: toastRepeater.count > 0 ? toastRepeater.itemAt(0).implicitWidth : 0
    implicitHeight: toastRepeater.count > 0 ? toastRepeater.itemAt(0).implicitHeight : 0

    Repeater {
        id: toastRepeater
        model: root.store.toasts.isShown ? [root.store.toasts.toastId] : []
        delegate: HudSurface {
            id: toast
            required property string modelData
            objectName: "toast"
            cornerRadius: 12
            width: implicitWidth
            height: implicitHeight
            Accessible.role: Accessible.AlertMessage
            Accessible.name: root.store.toasts.message
            Component.onCompleted: UndoToastHelper.announce(toast, root.store.toasts.message)

            Row {
                id: row
                x: Units.px(16)
                y: Units.px(11)
                spacing: Units.px(12)
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.store.toasts.symbol
                    size: Units.px(14)
                    color: Theme.hudAccent
                }
                Text {
                    objectName: "toastMessage"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.store.toasts.message
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13.5)
                    font.weight: Font.Medium
                    color: Theme.hudText
                    Accessible.ignored: true
                }
                Rectangle {
                    objectName: "divider"
                    visible: root.store.toasts.hasAction
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.px(1)
                    height: Units.px(16)
                    color: Theme.hudDivider
                }
                KitButton {
                    id: action
                    objectName: "action"
                    visible: root.store.toasts.hasAction
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.store.toasts.actionTitle
                    padding: 0
                    Accessible.description: UndoToastHelper.tooltip(text)
                    ToolTip.visible: hovered
                    ToolTip.text: UndoToastHelper.tooltip(text)
                    ToolTip.delay: 600
                    onClicked: root.store.toasts.undo()
                    contentItem: Row {
                        spacing: Units.px(6)
                        opacity: action.pressed ? 0.6 : 1
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: action.text
                            textFormat: Text.PlainText
                            font.pixelSize: Units.px(13.5)
                            font.weight: Font.DemiBold
                            color: Theme.hudAccent
                            Accessible.ignored: true
                        }
                        HUDKeyCap {
                            objectName: "keyCap"
                            visible: UndoToastHelper.showsKeyCap(action.text)
                            anchors.verticalCenter: parent.verticalCenter
                            key: "Z"
                        }
                    }
                    background: Item {
                        FocusRing {
                            control: action
                            innerRadius: Units.px(4)
                        }
                    }
                }
            }
            // Insets around the row: 16 across, 11 down.
            implicitWidth: row.implicitWidth + Units.px(32)
            implicitHeight: row.implicitHeight + Units.px(22)
        }
    }
}
