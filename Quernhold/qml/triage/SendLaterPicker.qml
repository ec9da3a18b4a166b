import QtQuick
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The send-later popup of the main window's message: the time picker
// without a calendar or remove row, shown while the compose part asks for a
// send time; one popup per request.
Item {
    id: root
    required property MailStore store

    Loader {
        objectName: "sendLaterPicker"
        anchors.fill: parent
        active: root.store.compose.hasSendLaterRequest
        sourceComponent: TimePicker {
            model: TimePickerModel {
                symbol: "paperplane"
                prompt: qsTr("Send later… tomorrow 8am, in 2 hours, mon 9am")
                confirmTitle: qsTr("Schedule")
                allowsCalendar: false
                store: root.store
                onPicked: date => root.store.compose.pickSendLater(date)
                onCloseRequested: root.store.compose.dismissSendLater()
            }
        }
    }
}
