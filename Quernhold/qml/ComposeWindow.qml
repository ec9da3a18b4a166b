import QtQuick
import QtQuick.Window
import Quernhold

// The loaded components reach this window's ids, which the linter of Qt 6.4
// cannot see.
// qmllint disable unqualified

// One compose window, for one request {"userId", "draft"}: the form of the
// draft on the account's store while that account is signed in, else the
// signed-out notice. The window closes once the form has handed its draft
// on; its close button hands an unfinished draft back through the form.
Window {
    id: window
    property var request: ({})
    // The signed-out notice is no form: it keeps the plain title.
    title: (content.item as ComposeFormView)?.form?.title ?? qsTr("New Message")
    width: 640
    height: 560
    minimumWidth: 480
    minimumHeight: 360
    color: Theme.composer

    ComposeWindowModel {
        id: model
        accounts: App.accounts
        request: window.request
    }

    MailMenuBar {
        id: menuBar
        width: parent.width
    }

    Loader {
        id: content
        objectName: "composeWindowContent"
        anchors.top: menuBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        // The account's store, once signed in; a new store is a new form.
        sourceComponent: model.store ? formComponent : signedOut
        focus: true
    }

    Component {
        id: formComponent
        ComposeFormView {
            host: ComposeForm.WindowHost
            store: model.store
            windowDraft: model.draft
            focus: true
            onDismissRequested: window.close()
        }
    }

    Component {
        id: signedOut
        Item {
            Column {
                anchors.centerIn: parent
                spacing: Units.px(6)
                SymbolImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "person.crop.circle.badge.xmark"
                    size: Units.px(40)
                    color: Theme.secondary
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Account Signed Out"
                    font.pixelSize: Units.px(15)
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "This message’s account is no longer signed in."
                    font.pixelSize: Units.px(13)
                    color: Theme.secondary
                }
            }
        }
    }
}
