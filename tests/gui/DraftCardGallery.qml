pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Quernhold

// The draft cards of the open conversation, one per draft message.
Window {
    id: window
    required property MailStore store
    required property var messageIds
    width: Units.px(720)
    height: column.implicitHeight + Units.px(32)
    color: Theme.content
    visible: true

    Column {
        id: column
        x: Units.px(16)
        y: Units.px(16)
        width: window.width - Units.px(32)
        Repeater {
            model: window.messageIds
            delegate: DraftCard {
                required property string modelData
                required property int index
                objectName: "card-" + modelData
                width: column.width
                store: window.store
                messageId: modelData
                isLast: index === window.messageIds.length - 1
            }
        }
    }
}
