import QtQuick
import QtQuick.Controls
import Quernhold

// One conversation of the thread list, under its date title when it starts
// a group: unread dot, sender with draft marks and count, subject and
// snippet, label chips, star and date; while the pointer is over it the date
// gives way to its actions, and its attachment chips form a second line.
// Everything it shows comes from the model's roles; clicks go to the list.
Item {
    id: row
    required property ThreadListController controller
    required property MailStore store
    required property int index
    required property string threadId
    required property string header
    required property string subject
    required property string snippet
    required property string senderLine
    required property bool unread
    required property bool starred
    required property bool isCursor
    required property bool isSelected
    required property string draftMark
    required property bool isAutoDraft
    required property bool isUnsynced
    required property string countText
    required property var userLabels
    required property bool showsPaperclip
    required property var attachments
    required property int attachmentCount
    required property string dateText
    required property string dateSymbol
    required property string dateTooltip
    required property bool isDraftOnly
    required property string doneSymbol
    required property string doneHelp
    required property bool canRemind
    required property string starSymbol
    required property string starHelp
    readonly property bool hovered: hover.hovered
    readonly property bool showsChips: attachments.length > 0
    readonly property bool reminderPending: dateSymbol === "alarm" || dateSymbol === "arrowshape.turn.up.left"
    signal clicked(string threadId, int modifiers)
    signal contextMenuRequested(string threadId, point position)

    objectName: "row-" + threadId
    implicitHeight: (header !== "" ? headerItem.implicitHeight : 0) + body.height
    Accessible.role: Accessible.ListItem
    Accessible.name: senderLine + ", " + subject + ", " + dateText
    Accessible.selected: isSelected

    // Set while the row waits in the list's pool for another thread: what
    // belongs to one thread alone (its chips and their preview) goes.
    property bool pooled: false

    Component.onCompleted: controller.loadMoreIfNeeded(threadId)
    ListView.onPooled: pooled = true
    ListView.onReused: {
        pooled = false
        controller.loadMoreIfNeeded(threadId)
    }

    DateGroupHeader {
        id: headerItem
        visible: row.header !== ""
        width: row.width
        title: row.header
    }

    Rectangle {
        id: body
        objectName: "body"
        y: row.header !== "" ? headerItem.implicitHeight : 0
        width: row.width
        height: Units.px(44) + (row.showsChips ? Units.px(22 - 6 + 10) : 0)
        color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
             : row.hovered ? Theme.rowHover
             : row.isCursor ? Theme.selection : "transparent"

        HoverHandler { id: hover }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton)
                    row.contextMenuRequested(row.threadId, mapToItem(null, mouse.x, mouse.y))
                else
                    row.clicked(row.threadId, mouse.modifiers)
            }
        }

        Row {
            id: mainLine
            x: Units.px(4)
            width: body.width - Units.px(4) - Units.px(22)
            height: Units.px(44)

            Item {
                width: Units.px(24)
                height: parent.height
                Rectangle {
                    anchors.centerIn: parent
                    width: Units.px(6)
                    height: width
                    radius: width / 2
                    color: Theme.accent
                    opacity: row.unread ? 1 : 0
                    Accessible.ignored: true
                }
            }
            Item {
                id: senderColumn
                // A narrow list (a large zoom in a small window) gives the
                // sender at most two fifths of what the fixed parts leave.
                width: Math.min(Units.px(210), Math.max(0, (mainLine.width - Units.px(24 + 28 + 84)) * 0.4))
                height: parent.height
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - Units.px(16)
                    spacing: Units.px(6)
                    Text {
                        id: sender
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width - marks.width - (marks.width > 0 ? parent.spacing : 0))
                        text: row.senderLine
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13.5)
                        font.weight: row.unread ? Font.DemiBold : Font.Normal
                        color: Theme.primary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Row {
                        id: marks
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.px(6)
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.draftMark !== ""
                            text: row.draftMark
                            font.pixelSize: Units.px(12.5)
                            color: row.isAutoDraft ? Theme.accent : "#e5484d"
                            HoverHandler { id: draftHover; enabled: row.isAutoDraft }
                            ToolTip.visible: row.isAutoDraft && draftHover.hovered
                            ToolTip.text: qsTr("A reply is written for you. Open the conversation to read it.")
                        }
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.isUnsynced
                            symbol: "exclamationmark.triangle.fill"
                            size: Units.px(10.5)
                            color: "#e5484d"
                            Accessible.role: Accessible.Graphic
                            Accessible.name: qsTr("This draft is not saved to Gmail. See the Outbox.")
                            HoverHandler { id: warnHover }
                            ToolTip.visible: warnHover.hovered
                            ToolTip.text: qsTr("This draft is not saved to Gmail. See the Outbox.")
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.countText !== ""
                            text: row.countText
                            font.pixelSize: Units.px(12.5)
                            color: Theme.secondary
                        }
                    }
                }
            }
            Text {
                id: subjectLine
                objectName: "subject"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, mainLine.width - Units.px(24) - senderColumn.width - labels.width - Units.px(28)
                                   - Units.px(84))
                // Two runs of plain text: the subject, three spaces, the snippet.
                text: row.subject
                textFormat: Text.PlainText
                font.pixelSize: Units.px(13.5)
                font.weight: row.unread ? Font.DemiBold : Font.Medium
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                Text {
                    x: Math.min(subjectLine.implicitWidth, subjectLine.width)
                    width: Math.max(0, subjectLine.width - x)
                    visible: width > 0
                    text: "   " + row.snippet
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(13.5)
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    wrapMode: Text.NoWrap
                    Accessible.ignored: true
                }
            }
            Item {
                id: labels
                // The chips stand 12 after the subject when there are any;
                // in a narrow row they take at most half of the room the
                // subject shares with them, and the date stays in view.
                width: labelRow.implicitWidth > 0
                       ? Math.min(labelRow.implicitWidth + Units.px(12),
                                  Math.max(0, (mainLine.width - Units.px(24 + 28 + 84) - senderColumn.width) / 2))
                       : 0
                clip: true
                height: parent.height
                Row {
                    id: labelRow
                    x: Units.px(12)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(6)
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.showsPaperclip
                        symbol: "paperclip"
                        size: Units.px(11.5)
                        color: Theme.secondary
                        Accessible.role: Accessible.Graphic
                        Accessible.name: qsTr("Attachments")
                    }
                    Repeater {
                        model: row.userLabels
                        delegate: LabelChip {
                            required property var modelData
                            labelId: modelData.labelId
                            name: modelData.name
                            backgroundColor: modelData.backgroundColor
                        }
                    }
                }
            }
            // A starred row shows its star while the pointer is elsewhere; the
            // star to click is among the hover actions, so this one is only
            // drawn, in the place of a row button.
            Item {
                width: Units.px(28)
                height: parent.height
                SymbolImage {
                    anchors.centerIn: parent
                    visible: row.starred && !row.hovered
                    symbol: row.starSymbol
                    size: Units.px(12)
                    color: "#f5a623"
                }
            }
            Item {
                id: dateZone
                objectName: "date"
                width: Units.px(84)
                height: parent.height
                Row {
                    id: dateLabel
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Units.px(4)
                    opacity: row.hovered && !row.isDraftOnly ? 0 : 1
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.dateSymbol !== ""
                        symbol: row.dateSymbol
                        size: Units.px(12.5)
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.dateText
                        font.pixelSize: Units.px(12.5)
                        color: row.reminderPending ? Theme.accent : row.unread ? Theme.primary : Theme.secondary
                        maximumLineCount: 1
                    }
                    HoverHandler { id: dateHover; enabled: row.dateTooltip !== "" }
                    ToolTip.visible: row.dateTooltip !== "" && dateHover.hovered
                    ToolTip.text: row.dateTooltip
                }
                // The actions exist only while the pointer is over the row. A
                // loaded component reaches this file's ids (qmllint cannot tell).
                // qmllint disable unqualified
                Loader {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    active: row.hovered && !row.isDraftOnly
                    sourceComponent: Row {
                        RowActionButton {
                            objectName: "done"
                            symbol: row.doneSymbol
                            help: row.doneHelp
                            onClicked: row.controller.markDoneOrMoveToInbox(row.threadId)
                        }
                        RowActionButton {
                            objectName: "remind"
                            visible: row.canRemind
                            symbol: "alarm"
                            help: qsTr("Remind Me (H)")
                            onClicked: row.controller.remind(row.threadId)
                        }
                        RowActionButton {
                            objectName: "hoverStar"
                            symbol: row.starSymbol
                            help: row.starHelp
                            tint: row.starred ? "#f5a623" : undefined
                            onClicked: row.controller.toggleStar(row.threadId)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }

        // qmllint disable unqualified
        Loader {
            active: row.showsChips && !row.pooled
            x: mainLine.x + senderColumn.x + senderColumn.width
            y: Units.px(44 - 6)
            width: body.width - x - Units.px(22 + 112)
            sourceComponent: AttachmentChips {
                store: row.store
                threadId: row.threadId
                attachments: row.attachments
                total: row.attachmentCount
            }
        }
        // qmllint enable unqualified

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
        }
        Rectangle {
            visible: row.isCursor
            width: Units.px(2)
            height: parent.height
            color: Theme.accent
        }
    }
}
