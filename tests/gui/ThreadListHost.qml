import QtQuick
import QtQuick.Window
import Quernhold

// The thread list pane with its bulk bar over the bottom, as the mail view
// will place them.
Window {
    id: window
    required property MailStore store
    width: Units.px(1000)
    height: Units.px(620)
    color: Theme.content
    visible: true

    ThreadListView {
        objectName: "listPane"
        anchors.fill: parent
        store: window.store
    }
    BulkActionBar {
        objectName: "bulkBar"
        store: window.store
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.px(16)
    }
}
