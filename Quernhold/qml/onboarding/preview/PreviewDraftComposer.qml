import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The reply card that acts out a draft being written: a pulsing placeholder,
// then the words one by one behind a cursor, then "saved". Its timeline is
// PreviewTyping; this file only lays it out.
Rectangle {
    id: card
    property string to
    property string text
    property bool reduceMotion: Appearance.reduceMotion
    readonly property real s: Units.scale
    readonly property alias typing: typing

    width: parent ? parent.width : 300
    height: content.implicitHeight + 28 * s
    radius: 10 * s
    color: Theme.composer
    border.width: 1
    border.color: Theme.separator
    Accessible.ignored: true

    PreviewTyping {
        id: typing
        text: card.text
        reduceMotion: card.reduceMotion
    }
    Component.onCompleted: typing.start()
    Component.onDestruction: typing.stop()

    Column {
        id: content
        x: 14 * card.s
        y: 14 * card.s
        width: parent.width - 28 * card.s
        spacing: 10 * card.s

        Row {
            spacing: 6 * card.s
            SymbolImage {
                id: pencil
                symbol: "pencil.line"
                size: 11.5 * card.s
                color: Theme.accent
                SequentialAnimation on opacity {
                    running: typing.phase !== "done" && !card.reduceMotion
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.4; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { to: 1; duration: 600; easing.type: Easing.InOutQuad }
                    onRunningChanged: if (!running) pencil.opacity = 1
                }
            }
            Text {
                text: typing.phase === "done" ? qsTr("Draft reply by Quernhold") : qsTr("Writing a reply…")
                textFormat: Text.PlainText
                font.pixelSize: 11.5 * card.s
                font.weight: Font.DemiBold
                color: Theme.accent
            }
        }
        Text {
            text: qsTr("To: %1").arg(card.to)
            textFormat: Text.PlainText
            font.pixelSize: 12 * card.s
            color: Theme.secondary
        }

        Column {
            objectName: "draftPlaceholder"
            visible: typing.phase === "reading"
            width: parent.width
            topPadding: 4 * card.s
            bottomPadding: 4 * card.s
            spacing: 9 * card.s
            opacity: typing.isPulsing ? 0.45 : 1
            Behavior on opacity {
                enabled: typing.isPulsing
                NumberAnimation { duration: 600; easing.type: Easing.InOutQuad }
            }
            Repeater {
                model: [0.35, 0.9, 0.7]
                Rectangle {
                    required property real modelData
                    width: parent.width * modelData
                    height: 8 * card.s
                    radius: 3 * card.s
                    color: Theme.selection
                }
            }
        }

        Text {
            objectName: "draftText"
            visible: typing.phase !== "reading"
            width: parent.width
            // The draft escaped, with the cursor as the one styled run.
            textFormat: Text.StyledText
            text: typing.phase !== "" && typing.shown >= 0 ? typing.styledText(Theme.accent) : ""
            wrapMode: Text.Wrap
            font.pixelSize: 13 * card.s
            color: Theme.primary
        }

        Row {
            visible: typing.phase === "done"
            topPadding: 4 * card.s
            spacing: 10 * card.s
            Rectangle {
                width: sendText.implicitWidth + 28 * card.s
                height: sendText.implicitHeight + 12 * card.s
                radius: 7 * card.s
                color: Theme.accent
                Text {
                    id: sendText
                    anchors.centerIn: parent
                    text: qsTr("Send")
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * card.s
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Saved in Gmail Drafts")
                textFormat: Text.PlainText
                font.pixelSize: 11 * card.s
                color: Theme.tertiary
            }
        }
    }
}
