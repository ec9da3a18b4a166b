import QtQuick
import Quernhold

// Says that the account's session expired and offers to sign in again in the
// browser, with that sign-in's progress and failure.
Rectangle {
    id: banner
    objectName: "sessionBanner"
    property MailViewModel model
    visible: banner.model.isBannerVisible
    width: row.implicitWidth + Units.px(28)
    height: row.implicitHeight + Units.px(18)
    radius: height / 2
    color: Theme.hud
    border.color: Theme.hudBorder
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Units.px(10)

        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "exclamationmark.triangle.fill"
            color: "orange"
            size: Units.px(12)
        }
        Text {
            id: message
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Your session expired. Mail isn’t syncing.")
            font.pixelSize: Units.px(12)
            font.weight: Font.Medium
            color: Theme.hudText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "bannerFailure"
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: banner.model.bannerFailure
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            color: "red"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BusyIndicatorRing {
            anchors.verticalCenter: parent.verticalCenter
            visible: banner.model.isSigningIn
            width: Units.px(14)
            height: Units.px(14)
        }
        // The browser has no sheet to cancel: this ends the waiting sign-in quietly.
        OutlineButton {
            objectName: "bannerCancel"
            anchors.verticalCenter: parent.verticalCenter
            visible: banner.model.isSigningIn
            text: qsTr("Cancel")
            onClicked: banner.model.cancelSignIn()
        }
        AccentButton {
            objectName: "signInAgain"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Sign In Again")
            enabled: !banner.model.isSigningIn
            onClicked: banner.model.signInAgain()
        }
    }
}
