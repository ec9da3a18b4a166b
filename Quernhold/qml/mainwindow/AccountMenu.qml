import QtQuick
import QtQuick.Controls
import Quernhold

// Who is signed in, and a menu to switch accounts, add one, open the settings
// or sign out. A failed sign-in started here is told in an alert.
Item {
    id: accountMenu
    objectName: "accountMenu"
    property MailStore store
    implicitHeight: face.implicitHeight

    AccountMenuModel {
        id: menuModel
        store: accountMenu.store
        accounts: App.accounts
        signIn: App.signIn
        windows: App.windows
    }

    KitButton {
        id: face
        objectName: "accountFace"
        width: parent.width
        text: menuModel.accessibleName
        leftPadding: Units.px(8)
        rightPadding: Units.px(8)
        topPadding: Units.px(6)
        bottomPadding: Units.px(6)
        implicitHeight: topPadding + faceRow.implicitHeight + bottomPadding
        Accessible.role: Accessible.ButtonMenu
        onClicked: menu.popup(face, 0, face.height)

        background: Rectangle {
            radius: Units.px(7)
            color: Theme.selection
            opacity: face.hovered ? 0.55 : 0
        }
        contentItem: Row {
            id: faceRow
            spacing: Units.px(9)
            AvatarView {
                anchors.verticalCenter: parent.verticalCenter
                name: menuModel.avatarName === "" ? undefined : menuModel.avatarName
                email: menuModel.avatarEmail
                imageUrl: menuModel.avatarUrl
                size: Units.px(22)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: faceRow.width - Units.px(22) - chevron.width - 2 * faceRow.spacing
                Text {
                    width: parent.width
                    text: menuModel.faceTitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Units.px(13.5)
                    font.weight: Font.Medium
                    color: Theme.primary
                }
                Text {
                    visible: text !== ""
                    width: parent.width
                    text: menuModel.faceSubtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: Units.px(11)
                    color: Theme.secondary
                }
            }
            SymbolImage {
                id: chevron
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.down"
                size: Units.px(10)
                color: Theme.secondary
            }
        }
    }

    Menu {
        id: menu
        objectName: "accountMenuPopup"

        MenuSeparator {
            contentItem: Text {
                text: qsTr("Accounts")
                font.pixelSize: Units.px(11)
                color: Theme.secondary
            }
        }
        Instantiator {
            model: menuModel
            delegate: MenuItem {
                required property int index
                required property string title
                required property bool isCurrent
                required property bool isExpired
                required property string badge
                required property string shortcut
                objectName: "accountItem." + index
                checkable: true
                checked: isCurrent
                icon.source: isExpired ? Kit.symbolSource("exclamationmark.triangle", Theme.secondary) : ""
                id: accountItem
                text: title
                Accessible.name: title + (badge !== "" ? ", " + badge : "")
                // Account names are shown as typed. The key is shown only: the
                // menu bar's account items hold it.
                contentItem: Row {
                    leftPadding: accountItem.checkable ? Units.px(20) : 0
                    spacing: Units.px(8)
                    Text {
                        text: accountItem.title
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        color: Theme.primary
                    }
                    Text {
                        visible: text !== ""
                        text: accountItem.badge
                        font.pixelSize: Units.px(11)
                        color: Theme.secondary
                    }
                    Text {
                        visible: text !== ""
                        text: accountItem.shortcut
                        font.pixelSize: Units.px(11)
                        color: Theme.tertiary
                    }
                }
                // The delegate belongs to this file: its context holds the model's id.
                onTriggered: menuModel.choose(index) // qmllint disable unqualified
            }
            onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuItem {
            objectName: "addAccount"
            text: qsTr("Add Account…")
            icon.source: Kit.symbolSource("person.badge.plus", Theme.primary)
            enabled: menuModel.isAddEnabled
            onTriggered: menuModel.addAccount()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "openSettings"
            text: qsTr("Settings…")
            icon.source: Kit.symbolSource("gearshape", Theme.primary)
            onTriggered: menuModel.openSettings()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "signOut"
            text: menuModel.signOutTitle
            icon.source: Kit.symbolSource("rectangle.portrait.and.arrow.right", Theme.primary)
            onTriggered: menuModel.signOut()
        }
    }

    // A failed "Add Account…": dismissing it in any way clears the failure.
    Popup {
        id: alert
        objectName: "addAccountAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: menuModel.isAlertVisible
        width: Units.px(340)
        padding: Units.px(20)
        closePolicy: Popup.CloseOnEscape
        onClosed: menuModel.dismissAlert()
        background: Rectangle {
            radius: Units.px(12)
            color: Theme.content
            border.color: Theme.separator
        }
        contentItem: Column {
            spacing: Units.px(12)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: qsTr("Couldn’t Add Account")
            Text {
                width: parent.width
                text: qsTr("Couldn’t Add Account")
                font.pixelSize: Units.px(15)
                font.bold: true
                color: Theme.primary
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: menuModel.alertMessage
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13)
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AccentButton {
                anchors.right: parent.right
                text: qsTr("OK")
                isDefault: true
                onClicked: alert.close()
            }
        }
    }
}
