import QtQuick
import QtQuick.Window
import Quernhold

// A reader as a view issue would start it: bound to `store.reader` alone.
Window {
    id: window
    required property MailStore store
    width: Units.px(420)
    height: Units.px(160)
    color: Theme.content
    visible: true

    // The reader writes the selected message.
    function selectMessage(id: string) {
        window.store.reader.selectedMessageID = id
    }

    Column {
        x: Units.px(16)
        y: Units.px(16)
        spacing: Units.px(8)

        Text {
            objectName: "subject"
            text: window.store.reader.isLoaded ? window.store.reader.subject : qsTr("No conversation")
            textFormat: Text.PlainText
            font.pixelSize: Units.px(18)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "position"
            visible: window.store.reader.positionIndex >= 0
            text: qsTr("%1 of %2").arg(window.store.reader.positionIndex + 1).arg(window.store.reader.positionTotal)
            font.pixelSize: Units.px(12)
            color: Theme.secondary
        }
        Text {
            objectName: "messages"
            text: qsTr("Messages: %1").arg(window.store.reader.messageCount)
            font.pixelSize: Units.px(13)
            color: Theme.primary
        }
        Text {
            objectName: "selected"
            text: window.store.reader.selectedMessageID
            font.pixelSize: Units.px(13)
            color: Theme.accent
        }
    }
}
