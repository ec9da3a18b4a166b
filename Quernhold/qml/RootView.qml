import QtQuick
import Quernhold

// The main window's content by the accounts' phase.
Rectangle {
    id: root
    objectName: "rootView"
    readonly property real s: InterfaceZoom.scale
    readonly property string phase: App.accounts.phaseName
    readonly property MailStore store: App.accounts.active
    color: Theme.content

    BusyIndicatorRing {
        anchors.centerIn: parent
        visible: root.phase === "launching"
    }

    Loader {
        anchors.fill: parent
        active: root.phase === "signedOut"
        sourceComponent: WelcomeView {}
    }

    SigningOutView {
        anchors.fill: parent
        visible: root.phase === "ready" && App.accounts.activeIsSigningOut
        removingMail: App.accounts.activeIsRemovingMail
    }

    SignOutConfirmation {}

    UpdateNotice {}

    // The shown account (its mail views come later).
    Column {
        objectName: "accountView"
        visible: root.phase === "ready" && root.store !== null && !App.accounts.activeIsSigningOut
        anchors.fill: parent
        anchors.margins: 24 * root.s
        spacing: 12 * root.s
        Text {
            objectName: "accountAddress"
            text: App.accounts.activeEmail
            font.pixelSize: 20 * root.s
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        ListView {
            width: parent.width
            height: parent.height - 48 * root.s
            clip: true
            model: root.store ? root.store.threadModel : null
            delegate: Text {
                required property string subject
                text: subject
                font.pixelSize: 13 * root.s
                color: Theme.primary
                height: 22 * root.s
            }
        }
    }
}
