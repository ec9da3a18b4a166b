import QtQuick
import QtQuick.Window
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The onboarding's later steps and its preview side by side, as the
// onboarding screen places them: the step on the left panel, the preview
// filling the right. `page` picks the step; `step` drives the preview.
Window {
    id: window
    property string page: "notifications"
    property string step: "notifications"
    property var labelOptions: [{name: "Needs reply", backgroundColor: "#3c78d8"},
                                {name: "Newsletters", backgroundColor: "#e66550"},
                                {name: "Receipts", backgroundColor: "#16a766"},
                                {name: "Travel", backgroundColor: "#2da2bb"}]
    property var enabledLabels: ["Needs reply", "Newsletters", "Receipts", "Travel"]
    property bool draftsEnabled: true
    property var accountName: "Ada Lovelace"
    property bool celebrating: false
    property int pressedBeneath: 0
    width: 1400
    height: 900
    color: Theme.composer
    visible: true

    Item {
        id: panel
        width: Units.px(460)
        height: parent.height
        Loader {
            x: Units.px(32)
            y: Units.px(48)
            width: parent.width - Units.px(64)
            active: window.page === "notifications"
            sourceComponent: NotificationsStep {}
        }
        Loader {
            objectName: "zeroLoader"
            x: Units.px(32)
            y: Units.px(48)
            width: parent.width - Units.px(64)
            active: window.page === "zero"
            sourceComponent: ZeroStep {}
        }
        // A control under the confetti: clicks must reach it.
        OutlineButton {
            objectName: "beneath"
            x: Units.px(32)
            y: window.height - height - Units.px(32)
            text: "Beneath"
            onClicked: window.pressedBeneath += 1
        }
    }

    // The miniature window alone on a flat grey, for pixel checks.
    Rectangle {
        visible: window.page === "window"
        z: 10
        anchors.fill: parent
        color: "#808080"
        PreviewMiniWindow {
            objectName: "loneWindow"
            x: 100
            y: 100
            width: 600
            height: 400
            rows: []
        }
    }

    OnboardingPreview {
        objectName: "preview"
        x: panel.width
        width: parent.width - panel.width
        height: parent.height
        step: window.step
        labelOptions: window.labelOptions
        enabledLabels: window.enabledLabels
        draftsEnabled: window.draftsEnabled
        accountName: window.accountName
    }

    Loader {
        objectName: "confettiOverlay"
        anchors.fill: parent
        active: window.celebrating
        sourceComponent: ConfettiView {
            id: confetti
            objectName: "confetti"
            duration: 4
            reduceMotion: false
            onEnded: window.celebrating = false
            FrameAnimation {
                running: true
                onTriggered: confetti.update()
            }
        }
    }
}
