pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Quernhold

// A list view as a view issue would start it: bound to `store.list` alone.
Window {
    id: window
    required property MailStore store
    width: Units.px(420)
    height: Units.px(300)
    color: Theme.content
    visible: true

    Column {
        x: Units.px(16)
        y: Units.px(16)
        width: window.width - Units.px(32)
        spacing: Units.px(8)

        Text {
            objectName: "title"
            text: qsTr("%1 (%2)").arg(window.store.list.title).arg(window.store.list.total)
            font.pixelSize: Units.px(18)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Text {
            objectName: "loaded"
            text: window.store.list.isLoaded ? qsTr("Loaded") : qsTr("Loading")
            font.pixelSize: Units.px(12)
            color: Theme.secondary
        }
        ListView {
            objectName: "rows"
            width: parent.width
            height: Units.px(200)
            model: window.store.list.rows
            delegate: Rectangle {
                id: row
                required property string threadId
                required property string subject
                required property bool unread
                readonly property bool isCursor: window.store.list.cursorID === row.threadId
                objectName: "row-" + row.threadId
                width: ListView.view.width
                height: Units.px(28)
                color: row.isCursor ? Theme.accent : "transparent"
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    x: Units.px(8)
                    text: row.subject
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13)
                    font.weight: row.unread ? Font.Bold : Font.Normal
                    color: row.isCursor ? "white" : Theme.primary
                }
            }
        }
    }
}
