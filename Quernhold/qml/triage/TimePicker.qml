import QtQuick
import QtQuick.Controls
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The popup in which the user chooses a point in time. It fills the area its
// caller gives it: a dimmed backdrop, and the panel 110 below the top. Every
// behaviour is the model's; this file lays out and forwards keys and clicks.
Item {
    id: picker
    required property TimePickerModel model

    Accessible.role: Accessible.Dialog
    Accessible.name: picker.model.prompt

    // A click on the backdrop closes, as Escape does.
    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.12)
        MouseArea {
            anchors.fill: parent
            onClicked: picker.model.close()
        }
    }

    // The panel keeps its size and place while the area has room for them. A
    // smaller area (a small compose window, or the smallest mail window at a
    // large zoom) narrows it and moves it up, and then its list scrolls, so
    // that no row and no button is ever out of reach.
    Item {
        id: panel
        objectName: "panel"
        readonly property real margin: Units.px(12)
        readonly property real naturalHeight: inputLine.height + divider.height + list.height
        y: Math.max(margin, Math.min(Units.px(110), picker.height - margin - naturalHeight))
        width: Math.min(Units.px(460), picker.width - 2 * margin)
        height: Math.min(naturalHeight, picker.height - y - margin)
        anchors.horizontalCenter: parent.horizontalCenter
        readonly property real radius: Units.px(22)
        // The shadow does not scale with the zoom.
        readonly property real shadowBlur: 40
        readonly property real shadowOffset: 20
        readonly property int shadowBorder: Math.ceil(radius + 2 * shadowBlur)

        // Inserted with a fade and a scale from 0.96.
        opacity: 0
        scale: 0.96
        Component.onCompleted: {
            opacity = 1
            scale = 1
        }
        Behavior on opacity {
            NumberAnimation { duration: Appearance.reduceMotion ? 0 : 200; easing.type: Easing.OutCubic }
        }
        Behavior on scale {
            NumberAnimation { duration: Appearance.reduceMotion ? 0 : 200; easing.type: Easing.OutCubic }
        }

        // Clicks on the panel stay on it.
        MouseArea {
            anchors.fill: parent
        }
        BorderImage {
            x: -2 * panel.shadowBlur
            y: -2 * panel.shadowBlur + panel.shadowOffset
            width: panel.width + 4 * panel.shadowBlur
            height: panel.height + 4 * panel.shadowBlur
            source: "image://shadow/" + panel.radius.toFixed(2) + "/" + panel.shadowBlur
            border { left: panel.shadowBorder; right: panel.shadowBorder; top: panel.shadowBorder; bottom: panel.shadowBorder }
            opacity: 0.25
        }
        // A translucent panel material.
        Rectangle {
            anchors.fill: parent
            radius: panel.radius
            color: Theme.hud
            opacity: 0.96
            border.width: 1
            border.color: Theme.hudBorder
            antialiasing: true
        }

        Column {
            id: content
            width: parent.width

            Row {
                id: inputLine
                x: Units.px(18)
                width: parent.width - Units.px(36)
                height: field.implicitHeight + Units.px(30)
                spacing: Units.px(12)
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: picker.model.symbol
                    size: Units.px(15)
                    color: Theme.accent
                }
                TextField {
                    id: field
                    objectName: "query"
                    anchors.verticalCenter: parent.verticalCenter
                    width: inputLine.width - x
                    padding: 0
                    background: null
                    color: Theme.primary
                    placeholderText: picker.model.prompt
                    placeholderTextColor: Theme.secondary
                    font.pixelSize: Units.px(15)
                    Accessible.name: picker.model.prompt
                    onTextEdited: picker.model.query = text
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Down) {
                            picker.model.move(1)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Up) {
                            picker.model.move(-1)
                            event.accepted = true
                        } else if (event.key === Qt.Key_Escape) {
                            picker.model.close()
                            event.accepted = true
                        }
                    }
                    onAccepted: picker.model.runHighlighted()
                    // Typed letters belong to the line, never to a window command.
                    Keys.onShortcutOverride: event => {
                        event.accepted = event.text !== "" && !(event.modifiers & Qt.ControlModifier)
                    }
                }
            }

            Rectangle {
                id: divider
                width: parent.width
                height: 1
                color: Theme.separator
                opacity: 0.5
            }

            Flickable {
                id: scroller
                objectName: "optionsScroller"
                width: parent.width
                height: panel.height - inputLine.height - divider.height
                contentHeight: list.height
                interactive: contentHeight > height
                clip: interactive
                onContentHeightChanged: {
                    if (calendar.revealPending) {
                        calendar.revealPending = false
                        reveal(calendar.y, calendar.height + list.bottomPadding)
                    }
                }
                boundsBehavior: Flickable.StopAtBounds
                ScrollIndicator.vertical: ScrollIndicator {}

                // Scrolls just enough to show the span [top, top + size) of the list.
                function reveal(top: real, size: real) {
                    if (top < contentY)
                        contentY = top
                    else if (top + size > contentY + height)
                        contentY = Math.min(top + size, contentHeight) - height
                }

                Column {
                    id: list
                    x: Units.px(8)
                    width: scroller.width - Units.px(16)
                    topPadding: Units.px(8)
                    bottomPadding: Units.px(8)
                    spacing: Units.px(2)

                    Repeater {
                        model: picker.model
                        delegate: Item {
                            id: row
                            required property int index
                            required property string optionId
                            required property string title
                            required property string symbol
                            required property string dateLabel
                            required property bool hasDate
                            required property bool isHighlighted
                            objectName: "option-" + optionId
                            width: list.width
                            height: Math.max(titleText.implicitHeight, Units.px(20)) + Units.px(16)
                            Accessible.role: Accessible.MenuItem
                            Accessible.name: row.hasDate ? row.title + ", " + row.dateLabel : row.title
                            Accessible.selected: row.isHighlighted
                            Accessible.onPressAction: picker.model.run(row.index)
                            // Arrow keys may move the highlight out of the scrolled view.
                            onIsHighlightedChanged: if (isHighlighted) scroller.reveal(row.y, row.height)

                            Rectangle {
                                anchors.fill: parent
                                radius: Units.px(10)
                                color: row.isHighlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14) : "transparent"
                            }
                            Item {
                                id: symbolBox
                                x: Units.px(10)
                                width: Units.px(20)
                                height: parent.height
                                SymbolImage {
                                    anchors.centerIn: parent
                                    symbol: row.symbol
                                    size: Units.px(13)
                                    color: row.isHighlighted ? Theme.accent : Theme.secondary
                                }
                            }
                            Text {
                                id: titleText
                                anchors.verticalCenter: parent.verticalCenter
                                x: symbolBox.x + symbolBox.width + Units.px(12)
                                width: (row.hasDate ? dateText.x - Units.px(12) : parent.width - Units.px(10)) - x
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: Units.px(13)
                                color: Theme.primary
                            }
                            Text {
                                id: dateText
                                visible: row.hasDate
                                anchors.verticalCenter: parent.verticalCenter
                                x: parent.width - Units.px(10) - width
                                text: row.dateLabel
                                textFormat: Text.PlainText
                                font.pixelSize: Units.px(12)
                                color: Theme.secondary
                            }
                            MouseArea {
                                anchors.fill: parent
                                hoverEnabled: true
                                onEntered: picker.model.hover(row.index)
                                onClicked: picker.model.run(row.index)
                            }
                        }
                    }

                    Text {
                        objectName: "help"
                        visible: picker.model.isEmpty
                        width: list.width
                        padding: Units.px(16)
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("Try “tomorrow 9am”, “in 3 days” or “next monday”")
                        textFormat: Text.PlainText
                        font.pixelSize: Units.px(13)
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    // Built only while open: most pickers never show it.
                    Loader {
                        id: calendar
                        active: picker.model.isPickingDate
                        visible: active
                        width: list.width
                        sourceComponent: TimePickerCalendar {
                            width: list.width
                            model: picker.model
                        }
                        // Opened from a row above, or grown with the zoom, it comes
                        // into view once the list has laid it out anew.
                        property bool revealPending: false
                        onLoaded: revealPending = true
                        onHeightChanged: revealPending = active
                    }
                }
            }
        }
    }

    // The focus goes to the line once the picker is on screen.
    Timer {
        interval: 0
        running: true
        onTriggered: field.forceActiveFocus()
    }
}
