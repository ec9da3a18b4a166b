import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// The preview window's open sample conversation: the received message and
// below it an empty reply field, or the reply card writing a draft. Lengths
// follow the interface zoom only (not the miniature window's 1.3).
Rectangle {
    id: pane
    // {from, subject, body, hasDraft, draft}
    property var thread: ({})
    property bool reduceMotion: Appearance.reduceMotion
    readonly property real s: Units.scale
    readonly property bool hasDraft: thread.hasDraft === true

    color: Theme.content
    Accessible.ignored: true

    Column {
        x: 18 * pane.s
        width: parent.width - 18 * pane.s - 74 * pane.s
        spacing: 0

        Item { width: 1; height: 14 * pane.s }
        Row {
            spacing: 4 * pane.s
            SymbolImage { symbol: "chevron.left"; size: 12 * pane.s; color: Theme.secondary }
            Text {
                text: qsTr("Inbox")
                textFormat: Text.PlainText
                font.pixelSize: 12 * pane.s
                color: Theme.secondary
            }
        }
        Item { width: 1; height: 10 * pane.s }
        Text {
            width: parent.width
            text: pane.thread.subject ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 17 * pane.s
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Item { width: 1; height: 16 * pane.s }
        Row {
            width: parent.width
            spacing: 10 * pane.s
            Rectangle {
                width: 30 * pane.s
                height: width
                radius: width / 2
                color: Theme.selection
                Text {
                    anchors.centerIn: parent
                    text: (pane.thread.from ?? "").charAt(0).toUpperCase()
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * pane.s
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
            }
            Column {
                width: parent.width - 40 * pane.s
                spacing: 4 * pane.s
                Item {
                    width: parent.width
                    height: fromText.implicitHeight
                    Text {
                        id: fromText
                        width: parent.width - timeText.width - 8 * pane.s
                        text: pane.thread.from ?? ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13 * pane.s
                        font.weight: Font.DemiBold
                        color: Theme.primary
                    }
                    Text {
                        id: timeText
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("9:41 AM")
                        textFormat: Text.PlainText
                        font.pixelSize: 11 * pane.s
                        color: Theme.secondary
                    }
                }
                Text {
                    width: parent.width
                    text: pane.thread.body ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.pixelSize: 13 * pane.s
                    color: Theme.secondary
                }
            }
        }
        Item { width: 1; height: 16 * pane.s }
        Rectangle { width: parent.width; height: 1; color: Theme.separator }
        Item { width: 1; height: 16 * pane.s }

        Item {
            width: parent.width
            height: pane.hasDraft ? composerLoader.height : replyField.height
            Behavior on height { NumberAnimation { duration: pane.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }

            Rectangle {
                id: replyField
                width: parent.width
                height: replyText.implicitHeight + 24 * pane.s
                radius: 8 * pane.s
                color: "transparent"
                border.width: 1
                border.color: Theme.separator
                opacity: pane.hasDraft ? 0 : 1
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: pane.reduceMotion ? 0 : 300 } }
                Text {
                    id: replyText
                    x: 12 * pane.s
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Reply…")
                    textFormat: Text.PlainText
                    font.pixelSize: 13 * pane.s
                    color: Theme.tertiary
                }
            }

            // A new card each time the draft comes back: it replays.
            Loader {
                id: composerLoader
                width: parent.width
                active: pane.hasDraft
                sourceComponent: PreviewDraftComposer {
                    to: pane.thread.from ?? ""
                    text: pane.thread.draft ?? ""
                    reduceMotion: pane.reduceMotion
                }
            }
        }
    }
}
