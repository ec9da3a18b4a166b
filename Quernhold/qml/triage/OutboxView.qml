import QtQuick
import QtQuick.Controls
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// Everything on its way out or that failed to reach Gmail, one row per
// draft, newest change first; each row's buttons fit its state. Rows are
// built as they scroll into view.
Rectangle {
    id: view
    required property MailStore store
    color: Theme.content
    // The red of failures, light and dark.
    readonly property color problemColor: Theme.isDark ? "#ff453a" : "#ff3b30"

    // One of a row’s text buttons, `entryButton` {action, title}; hidden without one. Its
    // fill shows only while the row is hovered; it takes clicks either way.
    component OutboxActionButton: KitButton {
        id: actionButton
        property var entryButton: null
        property bool rowHovered: false
        signal acted(string action)
        visible: entryButton !== null
        objectName: entryButton ? "action-" + entryButton.action : ""
        anchors.verticalCenter: parent.verticalCenter
        text: entryButton ? entryButton.title : ""
        leftPadding: Units.px(8)
        rightPadding: Units.px(8)
        implicitWidth: leftPadding + implicitContentWidth + rightPadding
        implicitHeight: Units.px(26)
        onClicked: if (entryButton) acted(entryButton.action)
        contentItem: Text {
            text: actionButton.text
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Units.px(12.5)
            font.weight: Font.DemiBold
            color: Theme.accent
            opacity: actionButton.pressed ? 0.6 : 1
            Accessible.ignored: true
        }
        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: Units.px(6)
                color: Theme.selection
                opacity: actionButton.rowHovered ? 1 : 0
            }
            FocusRing {
                control: actionButton
                innerRadius: Units.px(6)
            }
        }
    }

    OutboxModel {
        id: outbox
        store: view.store
    }

    Text {
        id: title
        objectName: "title"
        x: Units.px(24)
        y: Units.px(52)
        text: qsTr("Outbox")
        textFormat: Text.PlainText
        font.pixelSize: Units.px(22)
        font.weight: Font.Bold
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        id: rule
        y: title.y + title.height + Units.px(14)
        width: parent.width
        height: 1
        color: Theme.separator
    }

    Column {
        objectName: "empty"
        visible: outbox.isEmpty
        anchors.horizontalCenter: parent.horizontalCenter
        y: rule.y + (parent.height - rule.y - height) / 2
        width: Math.min(parent.width - Units.px(48), Units.px(360))
        spacing: Units.px(8)
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "tray.and.arrow.up"
            size: Units.px(30)
            color: Theme.secondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Nothing to send")
            textFormat: Text.PlainText
            font.pixelSize: Units.px(17)
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Scheduled messages, and messages or drafts that couldn’t reach Gmail, show here.")
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ListView {
        id: list
        objectName: "list"
        visible: !outbox.isEmpty
        y: rule.y + 1
        width: parent.width
        height: parent.height - y
        clip: true
        model: outbox
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Outbox")
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: Item {
            id: entry
            required property int index
            required property string draftId
            required property string symbol
            required property string recipients
            required property string subject
            required property string status
            required property bool isProblem
            required property var buttons
            required property bool hasDiscard
            readonly property color statusColor: isProblem ? view.problemColor : Theme.secondary
            objectName: "entry-" + draftId
            width: list.width
            height: entryRow.implicitHeight + Units.px(24) + 1
            Accessible.role: Accessible.ListItem
            Accessible.name: recipients + ", " + subject + ", " + status

            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: 1
                color: hover.hovered ? Theme.rowHover : "transparent"
            }
            HoverHandler {
                id: hover
            }
            TapHandler {
                onDoubleTapped: outbox.doubleClick(entry.index)
            }

            Row {
                id: entryRow
                x: Units.px(24)
                y: Units.px(12)
                width: parent.width - Units.px(48)
                spacing: Units.px(12)

                Item {
                    width: Units.px(18)
                    height: statusSymbol.height + Units.px(2)
                    SymbolImage {
                        id: statusSymbol
                        y: Units.px(2)
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: entry.symbol
                        size: Units.px(14)
                        color: entry.statusColor
                    }
                }
                Column {
                    id: texts
                    width: entryRow.width - Units.px(18) - actions.width - 2 * entryRow.spacing
                    spacing: Units.px(3)
                    Row {
                        width: parent.width
                        spacing: Units.px(8)
                        Text {
                            id: recipientsText
                            objectName: "recipients"
                            width: Math.min(implicitWidth, parent.width * 0.6)
                            text: entry.recipients
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.px(13.5)
                            font.weight: Font.DemiBold
                            color: Theme.primary
                        }
                        Text {
                            objectName: "subject"
                            width: parent.width - recipientsText.width - parent.spacing
                            text: entry.subject
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.px(13.5)
                            color: Theme.secondary
                        }
                    }
                    Text {
                        objectName: "status"
                        width: parent.width
                        text: entry.status
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        font.pixelSize: Units.px(12.5)
                        color: entry.statusColor
                        ToolTip.visible: statusHover.hovered && truncated
                        ToolTip.text: entry.status
                        HoverHandler {
                            id: statusHover
                        }
                    }
                }
                Row {
                    id: actions
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(4)
                    // A row has at most two buttons. Both are built once per
                    // pooled row, so a row scrolled into view only rebinds them.
                    OutboxActionButton {
                        entryButton: entry.buttons.length > 0 ? entry.buttons[0] : null
                        rowHovered: hover.hovered
                        onActed: action => outbox.act(entry.index, action)
                    }
                    OutboxActionButton {
                        entryButton: entry.buttons.length > 1 ? entry.buttons[1] : null
                        rowHovered: hover.hovered
                        onActed: action => outbox.act(entry.index, action)
                    }
                    IconButton {
                        objectName: "discard"
                        visible: entry.hasDiscard
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "trash"
                        help: qsTr("Discard")
                        onClicked: outbox.discard(entry.index)
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.separator
            }
        }
    }
}
