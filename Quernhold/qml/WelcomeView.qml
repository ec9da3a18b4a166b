import QtQuick
import QtQuick.Controls
import Quernhold

// The main window while no account is signed in: one card on drifting dots.
Rectangle {
    id: welcome
    objectName: "welcomeView"
    readonly property real s: InterfaceZoom.scale
    readonly property bool signingIn: App.signIn.isSigningIn
    property bool hasAppeared: false
    color: Theme.content
    focus: true
    Keys.onReturnPressed: signInButton.clicked()
    Keys.onEnterPressed: signInButton.clicked()
    Component.onCompleted: hasAppeared = true

    DriftingParticles {
        anchors.fill: parent
        isAnimated: !Appearance.reduceMotion
        color: Theme.secondary
    }

    Item {
        id: card
        objectName: "welcomeCard"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: welcome.hasAppeared ? 0 : 10
        width: 380 * welcome.s
        height: column.implicitHeight + 64 * welcome.s
        opacity: welcome.hasAppeared ? 1 : 0
        Behavior on opacity { SpringAnimation { spring: 10; damping: 1 } }
        Behavior on anchors.verticalCenterOffset { SpringAnimation { spring: 10; damping: 1 } }

        // The backdrop and the guide lines, 24 points past the corners.
        Rectangle {
            anchors.fill: parent
            color: Theme.content
            opacity: 0.85
        }
        Repeater {
            model: [[-24, 0, card.width + 48, 1], [-24, card.height, card.width + 48, 1],
                    [0, -24, 1, card.height + 48], [card.width, -24, 1, card.height + 48]]
            Rectangle {
                x: modelData[0]; y: modelData[1]; width: modelData[2]; height: modelData[3]
                color: Theme.separator
            }
        }
        Repeater {
            model: [[0, 0], [card.width, card.height]]
            SymbolImage {
                symbol: "plus"
                size: 13 * welcome.s
                color: Theme.tertiary
                x: modelData[0] - width / 2
                y: modelData[1] - height / 2
            }
        }

        Column {
            id: column
            x: 32 * welcome.s
            y: 32 * welcome.s
            width: card.width - 64 * welcome.s
            spacing: 0

            Image {
                source: "qrc:/quernhold/images/" + (Appearance.isDark ? "LogoWhite" : "Logo") + ".svg"
                height: 22 * welcome.s
                fillMode: Image.PreserveAspectFit
                sourceSize.height: height * 2
            }
            Item { width: 1; height: 28 * welcome.s }
            Text {
                text: qsTr("Sign in to Quernhold")
                font.pixelSize: 22 * welcome.s
                font.bold: true
                color: Theme.primary
            }
            Item { width: 1; height: 4 * welcome.s }
            Text {
                text: qsTr("Use your Gmail account to get started.")
                font.pixelSize: 14 * welcome.s
                color: Theme.secondary
            }
            Item { width: 1; height: 24 * welcome.s }

            AbstractButton {
                id: signInButton
                objectName: "signInButton"
                width: column.width
                enabled: !welcome.signingIn
                focusPolicy: Qt.TabFocus
                padding: 7 * welcome.s
                text: welcome.signingIn ? qsTr("Signing in…") : qsTr("Continue with Google")
                Accessible.name: text
                onClicked: if (!welcome.signingIn) App.signIn.startFromWelcome()
                contentItem: Item {
                    implicitHeight: Math.max(22 * welcome.s, label.implicitHeight)
                    Row {
                        anchors.centerIn: parent
                        spacing: 8 * welcome.s
                        BusyIndicatorRing {
                            visible: welcome.signingIn
                            width: 14 * welcome.s
                            height: width
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Image {
                            visible: !welcome.signingIn
                            source: "qrc:/quernhold/images/GoogleG.svg"
                            width: 15 * welcome.s
                            height: width
                            sourceSize: Qt.size(width * 2, height * 2)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: label
                            text: signInButton.text
                            font.pixelSize: 13 * welcome.s
                            font.weight: Font.Medium
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
                background: Rectangle {
                    radius: 8 * welcome.s
                    color: signInButton.pressed ? Theme.selection : "transparent"
                    border.width: 1
                    border.color: Theme.separator
                }
            }

            // While the browser is open the sign-in can be given up.
            Item {
                width: column.width
                height: cancelButton.visible ? cancelButton.height + 8 * welcome.s : 0
                OutlineButton {
                    id: cancelButton
                    objectName: "cancelSignIn"
                    visible: welcome.signingIn
                    y: 8 * welcome.s
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Cancel")
                    onClicked: App.signIn.cancel()
                }
            }

            Text {
                objectName: "welcomeError"
                visible: App.signIn.welcomeError !== ""
                topPadding: 12 * welcome.s
                width: column.width
                wrapMode: Text.Wrap
                text: App.signIn.welcomeError
                textFormat: Text.PlainText
                font.pixelSize: 12 * welcome.s
                color: "red"
            }
            Text {
                topPadding: 28 * welcome.s
                width: column.width
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: qsTr("By continuing, you agree to our <a href=\"https://quernhold.app/terms-of-service\">Terms of Service</a> and <a href=\"https://quernhold.app/privacy-policy\">Privacy Policy</a>.")
                linkColor: Theme.secondary
                font.pixelSize: 12 * welcome.s
                color: Theme.secondary
                onLinkActivated: link => Qt.openUrlExternally(link)
            }
        }
    }
}
