import QtQuick
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The reminder popup of the store's reminder targets: on screen exactly
// while the store holds them. Escape, the backdrop and the remove row close
// it with a short fade; a chosen time takes it away at once.
Item {
    id: root
    required property MailStore store
    // Whether the popup is on screen (it stays for its fade once closed).
    property bool isPresented: false

    ReminderPickerModel {
        id: reminderModel
        store: root.store
        onTargetsChanged: {
            if (reminderModel.isShown) {
                fadeOut.stop()
                loader.opacity = 1
                root.isPresented = true
            } else if (reminderModel.closesAnimated && !Appearance.reduceMotion) {
                fadeOut.start()
            } else {
                root.isPresented = false
            }
        }
    }
    Component.onCompleted: root.isPresented = reminderModel.isShown

    Loader {
        id: loader
        objectName: "reminderPicker"
        anchors.fill: parent
        active: root.isPresented
        sourceComponent: TimePicker {
            model: reminderModel
        }
    }
    NumberAnimation {
        id: fadeOut
        target: loader
        property: "opacity"
        from: 1
        to: 0
        duration: 200
        easing.type: Easing.OutCubic
        onFinished: root.isPresented = false
    }
}
