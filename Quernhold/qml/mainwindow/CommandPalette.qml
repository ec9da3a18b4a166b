import QtQuick
import QtQuick.Controls
import Quernhold

// The command palette over the mail view: a query field above the commands
// that fit the store's state, with a last row that searches the mail for the
// typed text. A plain item over the window, made afresh each time it shows.
Item {
    id: palette
    objectName: "commandPalette"
    property MailStore store
    // Where the pointer last moved, in window coordinates: a row that comes
    // to lie under a resting pointer (the list changed) takes no highlight.
    property point lastPointer: Qt.point(-1, -1)

    function pointerMoved(item: Item, x: real, y: real): bool {
        const at = item.mapToItem(null, x, y)
        if (at.x === lastPointer.x && at.y === lastPointer.y)
            return false
        lastPointer = at
        return true
    }

    CommandListModel {
        id: commands
        objectName: "paletteCommands"
        store: palette.store
    }

    // The backdrop: a click on it closes the palette.
    Rectangle {
        objectName: "paletteBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.12)
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Close command palette")
        Accessible.onPressAction: commands.close()
        MouseArea {
            anchors.fill: parent
            onClicked: commands.close()
        }
    }

    Item {
        id: panel
        objectName: "palettePanel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Units.px(90)
        width: Units.px(620)
        height: content.implicitHeight
        readonly property real radius: Units.px(22)
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Command palette")

        // Comes in from a little smaller, fading in.
        opacity: 0
        scale: 0.96
        Component.onCompleted: {
            opacity = 1
            scale = 1
        }
        Behavior on opacity { NumberAnimation { duration: Appearance.reduceMotion ? 0 : 160; easing.type: Easing.OutCubic } }
        Behavior on scale { NumberAnimation { duration: Appearance.reduceMotion ? 0 : 160; easing.type: Easing.OutCubic } }

        // The shadow (not scaled with the zoom) and the translucent panel.
        BorderImage {
            readonly property int blur: 20
            readonly property int edge: Math.ceil(panel.radius + 2 * blur)
            x: -2 * blur
            y: -2 * blur + 20
            width: panel.width + 4 * blur
            height: panel.height + 4 * blur
            source: "image://shadow/" + panel.radius.toFixed(2) + "/" + blur
            border { left: edge; right: edge; top: edge; bottom: edge }
            opacity: 0.25
        }
        Rectangle {
            anchors.fill: parent
            radius: panel.radius
            color: Qt.rgba(Theme.hud.r, Theme.hud.g, Theme.hud.b, 0.94)
            border.width: 1
            border.color: Theme.hudBorder
            antialiasing: true
        }
        // Clicks on the panel stay on the panel.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: content
            width: parent.width

            // The query row.
            Item {
                width: parent.width
                height: field.implicitHeight + Units.px(30)
                SymbolImage {
                    id: glass
                    anchors.left: parent.left
                    anchors.leftMargin: Units.px(18)
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "magnifyingglass"
                    size: Units.px(15)
                    color: Theme.hudSecondary
                }
                TextField {
                    id: field
                    objectName: "paletteQuery"
                    anchors.left: glass.right
                    anchors.leftMargin: Units.px(12)
                    anchors.right: escCap.left
                    anchors.rightMargin: Units.px(12)
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: qsTr("Search mail or type a command…")
                    placeholderTextColor: Theme.hudSecondary
                    color: Theme.hudText
                    font.pixelSize: Units.px(15)
                    padding: 0
                    background: Item {}
                    Accessible.role: Accessible.EditableText
                    Accessible.name: qsTr("Search mail or type a command")
                    onTextChanged: commands.query = text
                    onAccepted: commands.runHighlighted()
                    Keys.onDownPressed: commands.move(1)
                    Keys.onUpPressed: commands.move(-1)
                    Keys.onEscapePressed: commands.close()
                    // Nothing under the palette takes the keys while it is
                    // shown, such as an editor built after it opened.
                    onActiveFocusChanged: if (!activeFocus && palette.Window.active) focusTaker.restart()
                }
                Rectangle {
                    id: escCap
                    anchors.right: parent.right
                    anchors.rightMargin: Units.px(18)
                    anchors.verticalCenter: parent.verticalCenter
                    width: escText.implicitWidth + Units.px(12)
                    height: escText.implicitHeight + Units.px(4)
                    radius: Units.px(5)
                    color: Theme.hudFill
                    Text {
                        id: escText
                        anchors.centerIn: parent
                        text: "esc"
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(10)
                        font.weight: Font.Medium
                        color: Theme.hudSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Escape closes")
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.hudDivider
                opacity: 0.5
            }

            ListView {
                id: results
                objectName: "paletteResults"
                width: parent.width
                height: Math.min(contentHeight + topMargin + bottomMargin, Units.px(380))
                topMargin: Units.px(8)
                bottomMargin: Units.px(8)
                leftMargin: Units.px(8)
                rightMargin: Units.px(8)
                spacing: Units.px(2)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: commands
                currentIndex: commands.highlighted
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Commands")

                delegate: Column {
                    id: entry
                    required property int index
                    required property string commandId
                    required property string title
                    required property string symbol
                    required property string shortcut
                    required property string section
                    required property bool showsHeader
                    required property bool isHighlighted
                    width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin

                    Text {
                        visible: entry.showsHeader
                        width: parent.width
                        leftPadding: Units.px(10)
                        rightPadding: Units.px(10)
                        bottomPadding: Units.px(2)
                        topPadding: entry.index === 0 ? 4 : 10
                        text: entry.section
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(10)
                        font.weight: Font.DemiBold
                        color: Theme.hudSecondary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }

                    Rectangle {
                        objectName: "paletteRow." + entry.commandId
                        width: parent.width
                        height: Math.max(titleText.implicitHeight, Units.px(16)) + Units.px(16)
                        radius: Units.px(10)
                        color: entry.isHighlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                                   : "transparent"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: entry.shortcut === "" ? entry.title : entry.title + ", " + entry.shortcut
                        Accessible.selected: entry.isHighlighted
                        Accessible.onPressAction: commands.run(entry.index) // qmllint disable unqualified

                        SymbolImage {
                            id: rowSymbol
                            x: Units.px(10) + (Units.px(20) - width) / 2
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: entry.symbol
                            size: Units.px(13)
                            color: entry.isHighlighted ? Theme.accent : Theme.hudSecondary
                        }
                        Text {
                            id: titleText
                            anchors.left: parent.left
                            anchors.leftMargin: Units.px(10 + 20 + 12)
                            anchors.right: shortcutText.left
                            anchors.rightMargin: Units.px(12)
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: Units.px(13)
                            color: Theme.hudText
                            Accessible.ignored: true
                        }
                        Text {
                            id: shortcutText
                            anchors.right: parent.right
                            anchors.rightMargin: Units.px(10)
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.shortcut
                            textFormat: Text.PlainText
                            font.pixelSize: Units.px(12)
                            color: Theme.hudSecondary
                            Accessible.ignored: true
                        }
                        MouseArea {
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onPositionChanged: (mouse) => {
                                if (palette.pointerMoved(rowArea, mouse.x, mouse.y))
                                    commands.highlighted = entry.index
                            }
                            onClicked: commands.run(entry.index) // qmllint disable unqualified
                        }
                    }
                }
            }
        }
    }

    // The query field takes the keys once the palette is on screen.
    Timer {
        id: focusTaker
        interval: 0
        running: true
        onTriggered: field.forceActiveFocus()
    }
}
