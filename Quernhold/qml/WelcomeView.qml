import QtQuick
import Quernhold

// The main window while no account is signed in: one card on drifting dots.
Rectangle {
    id: welcome
    objectName: "welcomeView"
    readonly property bool signingIn: App.signIn.isSigningIn
    property bool hasAppeared: false
    color: Theme.content
    Component.onCompleted: hasAppeared = true

    DriftingParticles {
        objectName: "driftingParticles"
        anchors.fill: parent
        isAnimated: !Appearance.reduceMotion
        color: Theme.secondary
    }

    Item {
        id: card
        objectName: "welcomeCard"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: welcome.hasAppeared ? 0 : 10
        width: Units.px(380)
        height: column.implicitHeight + Units.px(64)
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
                required property var modelData
                x: modelData[0]; y: modelData[1]; width: modelData[2]; height: modelData[3]
                color: Theme.separator
            }
        }
        Repeater {
            model: [[0, 0], [card.width, card.height]]
            SymbolImage {
                required property var modelData
                symbol: "plus"
                size: Units.px(13)
                color: Theme.tertiary
                x: modelData[0] - width / 2
                y: modelData[1] - height / 2
            }
        }

        Column {
            id: column
            x: Units.px(32)
            y: Units.px(32)
            width: card.width - Units.px(64)
            spacing: 0

            Image {
                source: "qrc:/quernhold/images/" + (Appearance.isDark ? "LogoWhite" : "Logo") + ".svg"
                height: Units.px(22)
                fillMode: Image.PreserveAspectFit
                sourceSize.height: height * 2
                Accessible.role: Accessible.Graphic
                Accessible.name: "Quernhold"
            }
            Item { width: 1; height: Units.px(28) }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Sign in to Quernhold")
                font.pixelSize: Units.px(22)
                font.bold: true
                color: Theme.primary
            }
            Item { width: 1; height: Units.px(4) }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: qsTr("Use your Gmail account to get started.")
                font.pixelSize: Units.px(14)
                color: Theme.secondary
            }
            Item { width: 1; height: Units.px(24) }

            // The window's default action: Return presses it.
            OutlineButton {
                id: signInButton
                objectName: "signInButton"
                width: column.width
                enabled: !welcome.signingIn
                isDefault: true
                text: welcome.signingIn ? qsTr("Signing in…") : qsTr("Continue with Google")
                onClicked: if (!welcome.signingIn) App.signIn.startFromWelcome()
                contentItem: Item {
                    implicitHeight: Math.max(Units.px(22), label.implicitHeight)
                    Row {
                        anchors.centerIn: parent
                        spacing: Units.px(8)
                        BusyIndicatorRing {
                            visible: welcome.signingIn
                            width: Units.px(14)
                            height: width
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Image {
                            visible: !welcome.signingIn
                            Accessible.ignored: true
                            source: "qrc:/quernhold/images/GoogleG.svg"
                            width: Units.px(15)
                            height: width
                            sourceSize.width: width * 2
                            sourceSize.height: height * 2
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: label
                            text: signInButton.text
                            font.pixelSize: Units.px(13)
                            font.weight: Font.Medium
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                            Accessible.ignored: true
                        }
                    }
                }
            }

            // While the browser is open the sign-in can be given up.
            Item {
                width: column.width
                height: cancelButton.visible ? cancelButton.height + Units.px(8) : 0
                OutlineButton {
                    id: cancelButton
                    objectName: "cancelSignIn"
                    visible: welcome.signingIn
                    y: Units.px(8)
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Cancel")
                    onClicked: App.signIn.cancel()
                }
            }

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "welcomeError"
                visible: App.signIn.welcomeError !== ""
                topPadding: Units.px(12)
                width: column.width
                wrapMode: Text.Wrap
                text: App.signIn.welcomeError
                textFormat: Text.PlainText
                font.pixelSize: Units.px(12)
                color: "red"
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "welcomeAdvice"
                visible: App.signIn.welcomeAdvice !== ""
                topPadding: Units.px(4)
                width: column.width
                wrapMode: Text.Wrap
                text: App.signIn.welcomeAdvice
                textFormat: Text.PlainText
                font.pixelSize: Units.px(12)
                color: Theme.secondary
            }
            Text {
                topPadding: Units.px(28)
                width: column.width
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: qsTr("By continuing, you agree to our <a href=\"https://quernhold.app/terms-of-service\">Terms of Service</a> and <a href=\"https://quernhold.app/privacy-policy\">Privacy Policy</a>.")
                linkColor: Theme.secondary
                font.pixelSize: Units.px(12)
                color: Theme.secondary
                // Read out without its markup.
                Accessible.name: qsTr("By continuing, you agree to our Terms of Service and Privacy Policy.")
                onLinkActivated: link => Qt.openUrlExternally(link)
            }
        }
    }
}
