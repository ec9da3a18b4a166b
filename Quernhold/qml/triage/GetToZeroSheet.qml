import QtQuick
import QtQuick.Controls
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The modal sheet that clears old inbox mail in one step, shown while the
// store's flag is set. Escape cancels; Return presses the main button only
// while it is enabled. The counts are the model's.
Item {
    id: sheet
    required property MailStore store
    visible: sheet.store.isGetToZeroVisible

    GetToZeroModel {
        id: zero
    }
    // Each presentation starts afresh with a load of its own.
    onVisibleChanged: {
        if (visible) {
            zero.store = sheet.store
            zero.start()
            focusLater.restart()
        }
    }
    Component.onCompleted: {
        if (visible) {
            zero.store = sheet.store
            focusLater.restart()
        }
    }

    Timer {
        id: focusLater
        interval: 0
        onTriggered: panel.forceActiveFocus()
    }

    // Modal: the window behind takes no clicks.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.2)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }
    }

    HudSurface {
        id: surface
        objectName: "sheet"
        cornerRadius: 12
        anchors.horizontalCenter: parent.horizontalCenter
        y: Units.px(40)
        width: Units.px(440)
        height: panel.implicitHeight

        FocusScope {
            id: panel
            width: surface.width
            implicitHeight: column.implicitHeight
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("Get Me to Zero")
            Keys.onEscapePressed: zero.cancel()
            Keys.onReturnPressed: if (zero.mainEnabled) zero.markDone()
            Keys.onEnterPressed: if (zero.mainEnabled) zero.markDone()

            Column {
                id: column
                x: Units.px(24)
                width: parent.width - Units.px(48)
                topPadding: Units.px(24)
                bottomPadding: Units.px(24)
                spacing: Units.px(18)

                Column {
                    width: parent.width
                    spacing: Units.px(6)
                    Text {
                        text: qsTr("Get Me to Zero")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(22)
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: qsTr("Mark done everything you haven’t touched in a while. Nothing is deleted: it stays in Done and search, and you can undo.")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                // The scope: the store's category or the entire inbox.
                Rectangle {
                    width: parent.width
                    height: Units.px(26)
                    radius: Units.px(7)
                    color: Theme.selection
                    Row {
                        anchors.fill: parent
                        anchors.margins: Units.px(2)
                        Repeater {
                            model: [false, true]
                            delegate: KitButton {
                                id: segment
                                required property bool modelData
                                objectName: modelData ? "scopeWhole" : "scopeCategory"
                                width: (parent.width) / 2
                                height: parent.height
                                text: modelData ? qsTr("Entire Inbox") : zero.categoryTitle
                                checkable: true
                                checked: zero.wholeInbox === modelData
                                Accessible.role: Accessible.RadioButton
                                Accessible.checked: checked
                                onClicked: zero.wholeInbox = modelData
                                contentItem: Text {
                                    text: segment.text
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: Units.px(12)
                                    font.weight: segment.checked ? Font.DemiBold : Font.Normal
                                    color: Theme.primary
                                    Accessible.ignored: true
                                }
                                background: Rectangle {
                                    radius: Units.px(5)
                                    color: segment.checked ? Theme.content : "transparent"
                                    FocusRing {
                                        control: segment
                                        innerRadius: Units.px(5)
                                    }
                                }
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: Units.px(2)
                    Repeater {
                        model: zero
                        delegate: KitButton {
                            id: cutoffRow
                            required property string cutoffId
                            required property string title
                            required property string countText
                            required property bool isChosen
                            objectName: "cutoff-" + cutoffId
                            width: parent.width
                            text: title
                            leftPadding: Units.px(10)
                            rightPadding: Units.px(10)
                            topPadding: Units.px(7)
                            bottomPadding: Units.px(7)
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: title + ", " + countText
                            Accessible.checked: isChosen
                            onClicked: zero.choose(cutoffId)
                            contentItem: Item {
                                implicitHeight: rowTitle.implicitHeight
                                SymbolImage {
                                    id: mark
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: cutoffRow.isChosen ? "largecircle.fill.circle" : "circle"
                                    size: Units.px(13)
                                    color: cutoffRow.isChosen ? Theme.accent : Theme.secondary
                                }
                                Text {
                                    id: rowTitle
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: mark.width + Units.px(8)
                                    text: cutoffRow.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: Units.px(13)
                                    color: Theme.primary
                                }
                                Text {
                                    objectName: "count"
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.right: parent.right
                                    text: cutoffRow.countText
                                    textFormat: Text.PlainText
                                    font.pixelSize: Units.px(13)
                                    font.family: "monospace"
                                    color: Theme.secondary
                                }
                            }
                            background: Rectangle {
                                radius: Units.px(8)
                                color: cutoffRow.isChosen ? Theme.selection : "transparent"
                                FocusRing {
                                    control: cutoffRow
                                    innerRadius: Units.px(8)
                                }
                            }
                        }
                    }
                }

                Row {
                    anchors.right: parent.right
                    spacing: Units.px(8)
                    OutlineButton {
                        objectName: "cancel"
                        text: qsTr("Cancel")
                        onClicked: zero.cancel()
                    }
                    AccentButton {
                        objectName: "markDone"
                        text: zero.mainTitle
                        enabled: zero.mainEnabled
                        onClicked: zero.markDone()
                    }
                }
            }
        }
    }
}
