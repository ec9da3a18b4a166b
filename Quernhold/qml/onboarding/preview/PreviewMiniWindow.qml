import QtQuick
import Quernhold
// Delegates read the ids of this file; Qt 6.4 cannot instantiate bound
// delegates here, so qmllint's unqualified-access check is off.
// qmllint disable unqualified

// A miniature drawing of the mail window for the onboarding preview: title
// bar buttons, a sidebar with the chosen labels, the sample inbox (or an open
// conversation, or inbox zero). Pure decoration, hidden from screen readers.
// Drawn with plain rounded rectangles and a CPU-made shadow image, so it
// looks the same without a GPU.
Item {
    id: win
    // [{name, color}]
    property var sidebar: []
    // [{from, subject, isUnread, hasLabel, labelName, labelColor, isPlaceholder, fromBar, subjectBar}]
    property var rows: []
    // {from, subject, body, hasDraft, draft}, or an empty object for none.
    property var thread: ({})
    property bool reduceMotion: Appearance.reduceMotion
    readonly property real u: Units.scale * 1.3
    readonly property real radius: 14 * u
    readonly property bool hasThread: thread !== undefined && thread !== null && thread.from !== undefined
    // The shadow's blur and offset in this window's lengths.
    readonly property real shadowBlur: 30 * u
    readonly property int shadowBorder: Math.ceil(radius + 2 * shadowBlur)

    Accessible.ignored: true

    BorderImage {
        objectName: "previewWindowShadow"
        x: -2 * win.shadowBlur
        y: -2 * win.shadowBlur + 14 * win.u
        width: win.width + 4 * win.shadowBlur
        height: win.height + 4 * win.shadowBlur
        source: "image://shadow/" + win.radius.toFixed(2) + "/" + Math.round(win.shadowBlur)
        border { left: win.shadowBorder; right: win.shadowBorder; top: win.shadowBorder; bottom: win.shadowBorder }
        opacity: 0.22
    }

    // The main pane's background under the whole window: its rounded shape
    // is the window's clip on the right.
    Rectangle {
        anchors.fill: parent
        radius: win.radius
        color: Theme.content
        antialiasing: true
    }

    // The sidebar, rounded on the left.
    Rectangle {
        id: sidebarBackground
        width: 150 * win.u
        height: parent.height
        radius: win.radius
        color: Theme.sidebar
        antialiasing: true
        Rectangle {
            x: parent.width - win.radius
            width: win.radius
            height: parent.height
            color: Theme.sidebar
        }
    }

    Column {
        id: sidebarColumn
        x: 10 * win.u
        y: 44 * win.u
        width: sidebarBackground.width - 20 * win.u
        spacing: 2 * win.u
        clip: true
        height: parent.height - y - 10 * win.u

        Repeater {
            model: [{title: "Inbox", symbol: "tray", selected: true},
                    {title: "Sent", symbol: "paperplane", selected: false},
                    {title: "Drafts", symbol: "doc", selected: false}]
            Rectangle {
                id: entry
                required property var modelData
                width: sidebarColumn.width
                height: itemRow.implicitHeight + 8 * win.u
                radius: 6 * win.u
                color: entry.modelData.selected ? Theme.selection : "transparent"
                Row {
                    id: itemRow
                    x: 8 * win.u
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8 * win.u
                    Item {
                        width: 14 * win.u
                        height: itemTitle.implicitHeight
                        SymbolImage {
                            anchors.centerIn: parent
                            symbol: entry.modelData.symbol
                            size: 12 * win.u
                        }
                    }
                    Text {
                        id: itemTitle
                        text: entry.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 12 * win.u
                        color: Theme.primary
                    }
                }
            }
        }

        Text {
            visible: win.sidebar.length > 0
            text: qsTr("Labels")
            textFormat: Text.PlainText
            leftPadding: 8 * win.u
            topPadding: 12 * win.u
            bottomPadding: 2 * win.u
            font.pixelSize: 10.5 * win.u
            font.weight: Font.DemiBold
            color: Theme.tertiary
        }

        Repeater {
            model: win.sidebar
            Item {
                id: labelEntry
                required property var modelData
                width: sidebarColumn.width
                height: labelRow.implicitHeight + 8 * win.u
                Row {
                    id: labelRow
                    x: 8 * win.u
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8 * win.u
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7 * win.u
                        height: width
                        radius: width / 2
                        color: labelEntry.modelData.color
                    }
                    Text {
                        width: sidebarColumn.width - 31 * win.u
                        text: labelEntry.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12 * win.u
                        color: Theme.primary
                    }
                }
            }
        }

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: win.reduceMotion ? 0 : 250; easing.type: Easing.OutCubic }
            NumberAnimation { property: "x"; from: -20 * win.u; duration: win.reduceMotion ? 0 : 250; easing.type: Easing.OutCubic }
        }
        move: Transition {
            NumberAnimation { property: "y"; duration: win.reduceMotion ? 0 : 250; easing.type: Easing.OutCubic }
        }
    }

    // The main pane: the inbox list, or the open conversation.
    Item {
        id: mainPane
        x: sidebarBackground.width
        width: parent.width - x
        height: parent.height
        clip: true

        Column {
            id: list
            visible: !win.hasThread
            width: parent.width

            Text {
                text: qsTr("Inbox")
                textFormat: Text.PlainText
                leftPadding: 16 * win.u
                topPadding: 14 * win.u
                bottomPadding: 12 * win.u
                font.pixelSize: 14 * win.u
                font.weight: Font.DemiBold
                color: Theme.primary
            }

            Column {
                objectName: "previewInboxZero"
                width: parent.width
                visible: win.rows.length === 0
                topPadding: 120 * win.u
                spacing: 10 * win.u
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 38 * win.u
                    height: width
                    radius: width / 2
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                    SymbolImage {
                        anchors.centerIn: parent
                        symbol: "checkmark"
                        size: 15 * win.u
                        color: Theme.accent
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Inbox zero")
                    textFormat: Text.PlainText
                    font.pixelSize: 15 * win.u
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Nothing needs you right now.")
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * win.u
                    color: Theme.secondary
                }
            }

            Repeater {
                model: win.rows
                Loader {
                    id: rowLoader
                    required property var modelData
                    width: list.width
                    sourceComponent: rowLoader.modelData.isPlaceholder ? placeholderRow : textRow
                    Component {
                        id: placeholderRow
                        PreviewPlaceholderRow {
                            fromLength: rowLoader.modelData.fromBar
                            subjectLength: rowLoader.modelData.subjectBar
                        }
                    }
                    Component {
                        id: textRow
                        Item {
                            implicitHeight: Math.max(sender.implicitHeight, chipHolder.height) + 14 * win.u
                            Rectangle {
                                id: dot
                                x: 16 * win.u
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6 * win.u
                                height: width
                                radius: width / 2
                                color: rowLoader.modelData.isUnread ? Theme.accent : "transparent"
                            }
                            Text {
                                id: sender
                                x: dot.x + dot.width + 10 * win.u
                                width: 120 * win.u
                                anchors.verticalCenter: parent.verticalCenter
                                text: rowLoader.modelData.from
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12 * win.u
                                font.weight: rowLoader.modelData.isUnread ? Font.DemiBold : Font.Normal
                                color: Theme.primary
                            }
                            Item {
                                id: chipHolder
                                x: sender.x + sender.width + 10 * win.u
                                anchors.verticalCenter: parent.verticalCenter
                                width: rowLoader.modelData.hasLabel ? chip.width + 10 * win.u : 0
                                height: chip.height
                                Behavior on width { NumberAnimation { duration: win.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }
                                PreviewLabelChip {
                                    id: chip
                                    name: rowLoader.modelData.labelName
                                    labelColor: rowLoader.modelData.labelColor
                                    u: win.u
                                    opacity: rowLoader.modelData.hasLabel ? 1 : 0
                                    scale: rowLoader.modelData.hasLabel ? 1 : 0.8
                                    transformOrigin: Item.Left
                                    Behavior on opacity { NumberAnimation { duration: win.reduceMotion ? 0 : 300 } }
                                    Behavior on scale { NumberAnimation { duration: win.reduceMotion ? 0 : 300; easing.type: Easing.OutCubic } }
                                }
                            }
                            Text {
                                x: chipHolder.x + chipHolder.width
                                width: Math.max(parent.width - x - 16 * win.u, 0)
                                anchors.verticalCenter: parent.verticalCenter
                                text: rowLoader.modelData.subject
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12 * win.u
                                color: Theme.secondary
                            }
                        }
                    }
                }
            }
        }

        // Made only while a conversation is open and the window shows: two
        // of the three windows never open one, and the reply is typed anew
        // each time its window comes back.
        Loader {
            anchors.fill: parent
            active: win.hasThread && win.visible
            sourceComponent: PreviewThreadPane {
                thread: win.hasThread ? win.thread : ({})
                reduceMotion: win.reduceMotion
            }
        }
    }

    PreviewTrafficLights {
        x: 14 * win.u
        y: 14 * win.u
        u: win.u
    }

    Rectangle {
        anchors.fill: parent
        radius: win.radius
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.12)
        antialiasing: true
    }
}
