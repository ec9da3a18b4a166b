pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quernhold

// The Account tab: the signed-in accounts, and the shown one's sync state.
Item {
    id: pane
    objectName: "accountSettings"
    property var store: null

    AccountSettingsModel {
        id: vm
        store: pane.store
        accounts: App.accounts
        signIn: App.signIn
    }

    SettingsForm {
        anchors.fill: parent

        SettingsSection {
            headerItem: Item {
                width: parent ? parent.width : 0
                height: addButton.height
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Accounts"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BusyIndicator {
                    anchors.right: addButton.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18; height: 18
                    visible: vm.isSigningIn
                    running: vm.isSigningIn
                    Accessible.name: "Signing in"
                }
                FormButton {
                    id: addButton
                    objectName: "addAccount"
                    anchors.right: parent.right
                    text: "Add Account…"
                    font.pixelSize: 12
                    enabled: !vm.isSigningIn
                    Accessible.name: text
                    onClicked: vm.addAccount()
                }
            }
            footerItem: ErrorLine {
                objectName: "signInError"
                text: vm.error
            }

            Repeater {
                model: vm.rows
                delegate: AccountRow {
                    onSignOut: vm.requestSignOut(userId)
                }
            }
        }

        SettingsSection {
            header: "Sync"
            SettingsRow {
                title: "Status"
                separator: vm.lastSynced !== "" || vm.pendingText !== ""
                Text {
                    objectName: "syncStatus"
                    text: vm.syncDescription
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            SettingsRow {
                visible: vm.lastSynced !== ""
                title: "Last synced"
                separator: vm.pendingText !== ""
                Text {
                    text: vm.lastSynced
                    font.pixelSize: 12
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            SettingsRow {
                visible: vm.pendingText !== ""
                title: "Changes waiting to upload"
                separator: false
                Text {
                    text: vm.pendingText
                    font.pixelSize: 12
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    SettingsDialog {
        objectName: "signOutDialog"
        visible: vm.isConfirmingSignOut
        title: vm.signOutTitle
        message: "Your mails are always safe in Gmail. Keep a copy on this computer to sign back in instantly, or delete it to free up space."
        actionTitle: "Keep Mails on This Computer"
        secondActionTitle: "Delete Mails from This Computer"
        onAccepted: vm.confirmSignOut(false)
        onSecondAccepted: vm.confirmSignOut(true)
        onDismissed: vm.dismissSignOut()
    }
}
