import QtQuick
import Quernhold

// The main window's content by the accounts' phase.
Rectangle {
    id: root
    objectName: "rootView"
    readonly property int phase: App.accounts.phase
    readonly property MailStore store: App.accounts.active
    color: Theme.content

    BusyIndicatorRing {
        anchors.centerIn: parent
        visible: root.phase === AccountsStore.Launching
    }

    Loader {
        anchors.fill: parent
        active: root.phase === AccountsStore.SignedOut
        sourceComponent: WelcomeView {}
    }

    SigningOutView {
        anchors.fill: parent
        visible: root.phase === AccountsStore.Ready && App.accounts.activeIsSigningOut
        removingMail: App.accounts.activeIsRemovingMail
    }

    SignOutConfirmation {}

    UpdateNotice {}

    // The shown account (its mail views come later).
    Column {
        objectName: "accountView"
        visible: root.phase === AccountsStore.Ready && root.store !== null && !App.accounts.activeIsSigningOut
        anchors.fill: parent
        anchors.margins: Units.px(24)
        spacing: Units.px(12)
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "accountAddress"
            text: App.accounts.activeEmail
            font.pixelSize: Units.px(20)
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        ListView {
            objectName: "threadRows"
            width: parent.width
            height: parent.height - Units.px(48)
            clip: true
            model: root.store ? root.store.list.rows : null
            delegate: Text {
                required property string subject
                required property string senderLine
                required property date lastMessageAt
                text: subject
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13)
                color: Theme.primary
                height: Units.px(22)
                // A row is read out as who wrote, about what, and when.
                Accessible.role: Accessible.ListItem
                Accessible.name: {
                    let name = ""
                    const add = part => { if (part !== "") name += (name === "" ? "" : ", ") + part }
                    add(senderLine)
                    add(subject)
                    add(Kit.mailListLabel(lastMessageAt))
                    return name
                }
            }
        }
    }
}
