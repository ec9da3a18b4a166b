import QtQuick
import QtQuick.Window
import Quernhold

// The triage views over a store, placed as the mail window places them: a
// page under the reminder popup and the get-to-zero sheet, the toast at the
// bottom. `page` picks what lies underneath: "list", "zero" or "outbox". Its
// size is that of the smallest mail window.
Window {
    id: window
    required property MailStore store
    property string page: "list"
    width: 1024
    height: 680
    color: Theme.content
    visible: true

    Rectangle {
        objectName: "listStandIn"
        visible: window.page === "list"
        anchors.fill: parent
        color: Theme.content
        Column {
            x: 24
            y: 24
            spacing: 12
            Repeater {
                model: 6
                delegate: Rectangle {
                    required property int index
                    width: 520
                    height: 14
                    radius: 4
                    color: Theme.selection
                }
            }
        }
    }
    InboxZeroView {
        visible: window.page === "zero"
        anchors.fill: parent
        store: window.store
    }
    OutboxView {
        visible: window.page === "outbox"
        anchors.fill: parent
        store: window.store
    }
    ReminderPicker {
        anchors.fill: parent
        store: window.store
    }
    GetToZeroSheet {
        anchors.fill: parent
        store: window.store
    }
    UndoToastView {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.px(20)
        store: window.store
    }
}
