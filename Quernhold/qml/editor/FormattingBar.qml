import QtQuick
import QtQuick.Controls
import Quernhold

// The floating bar of the editor: a row of formats, the text colour, links,
// lists, quote and indents; while a link is edited, the link field instead.
// It holds no state of the text: every button calls the command its
// shortcut calls.
HudSurface {
    id: bar
    required property RichTextController controller
    required property ComposeTextView textView
    readonly property var format: controller.format
    readonly property var colors: controller.palette
    readonly property real pad: Units.px(4)

    cornerRadius: 9
    Accessible.role: Accessible.ToolBar
    Accessible.name: qsTr("Formatting")

    function help(name, symbols) {
        return name + " (" + Kit.shortcutText(symbols) + ")"
    }

    Item {
        implicitWidth: (bar.controller.isEditingLink ? linkEditor.implicitWidth : actions.implicitWidth) + 2 * bar.pad
        implicitHeight: (bar.controller.isEditingLink ? linkEditor.implicitHeight : actions.implicitHeight) + 2 * bar.pad
        width: implicitWidth
        height: implicitHeight

        Row {
            id: actions
            objectName: "formatActions"
            x: bar.pad
            y: bar.pad
            visible: !bar.controller.isEditingLink
            spacing: Units.px(1)

            FormatButton {
                objectName: "boldButton"
                symbol: "bold"
                help: bar.help(qsTr("Bold"), "⌘B")
                isOn: bar.format.bold
                onClicked: bar.textView.toggleBold()
            }
            FormatButton {
                objectName: "italicButton"
                symbol: "italic"
                help: bar.help(qsTr("Italic"), "⌘I")
                isOn: bar.format.italic
                onClicked: bar.textView.toggleItalic()
            }
            FormatButton {
                objectName: "underlineButton"
                symbol: "underline"
                help: bar.help(qsTr("Underline"), "⌘U")
                isOn: bar.format.underline
                onClicked: bar.textView.toggleUnderline()
            }
            FormatButton {
                objectName: "strikethroughButton"
                symbol: "strikethrough"
                help: bar.help(qsTr("Strikethrough"), "⇧⌘X")
                isOn: bar.format.strikethrough
                onClicked: bar.textView.toggleStrikethrough()
            }
            KitButton {
                id: colorButton
                objectName: "colorButton"
                readonly property string help: bar.help(qsTr("Text Color"), "⌘O")
                readonly property var entry: bar.colors[bar.format.colorIndex]
                focusPolicy: Qt.NoFocus
                padding: 0
                implicitWidth: Units.px(28)
                implicitHeight: Units.px(28)
                Accessible.name: Kit.iconAccessibleName(help)
                Accessible.role: Accessible.ButtonMenu
                Accessible.focusable: false
                ToolTip.visible: hovered && !colorMenu.visible
                ToolTip.text: help
                ToolTip.delay: 600
                onClicked: colorMenu.popup(colorButton, 0, colorButton.height)
                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        spacing: Units.px(1)
                        SymbolImage {
                            anchors.horizontalCenter: parent.horizontalCenter
                            symbol: "character"
                            size: Units.px(13)
                            color: Theme.hudText
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Units.px(14)
                            height: Units.px(3)
                            radius: height / 2
                            color: colorButton.entry && colorButton.entry.color !== undefined ? colorButton.entry.color
                                                                                              : Theme.hudText
                        }
                    }
                }
                background: Item {}

                Menu {
                    id: colorMenu
                    objectName: "colorMenu"
                    // The text keeps the focus, so its selection and the bar stay.
                    focus: false
                    onClosed: bar.textView.forceActiveFocus()
                    background: Rectangle {
                        implicitWidth: Units.px(160)
                        radius: Units.px(6)
                        color: Theme.hud
                        border.color: Theme.hudBorder
                    }
                    Repeater {
                        model: bar.colors
                        MenuItem {
                            id: colorItem
                            required property var modelData
                            required property int index
                            objectName: "color" + colorItem.modelData.name
                            text: colorItem.modelData.name
                            focusPolicy: Qt.NoFocus
                            leftPadding: 28
                            Accessible.name: colorItem.modelData.name
                            font.pixelSize: Units.px(13)
                            contentItem: Text {
                                leftPadding: 0
                                text: colorItem.text
                                font: colorItem.font
                                color: Theme.hudText
                                verticalAlignment: Text.AlignVCenter
                                Accessible.ignored: true
                            }
                            background: Rectangle {
                                color: colorItem.highlighted ? Theme.hudFill : "transparent"
                            }
                            // The swatch: a 10 pt circle in the colour, or in
                            // the text colour for "Default".
                            Rectangle {
                                x: 9
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10
                                height: 10
                                radius: 5
                                color: colorItem.modelData.color !== undefined ? colorItem.modelData.color : Theme.primary
                            }
                            // The bar by its id, which Qt 6.4's qmllint does not
                            // see from inside a delegate.
                            onTriggered: bar.textView.setColor(colorItem.index) // qmllint disable unqualified
                        }
                    }
                }
            }
            FormatButton {
                objectName: "linkButton"
                symbol: "link"
                help: bar.help(qsTr("Link"), "⌘K")
                isOn: bar.format.hasLink
                // A press opens the link field; it does not take the link away.
                toggles: false
                onClicked: bar.controller.beginLinkEditing()
            }
            Item {
                width: Units.px(1) + 2 * Units.px(4)
                height: Units.px(28)
                Rectangle {
                    x: Units.px(4)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.px(1)
                    height: Units.px(18)
                    color: Theme.hudDivider
                }
            }
            FormatButton {
                objectName: "numberListButton"
                symbol: "list.number"
                help: bar.help(qsTr("Numbered List"), "⇧⌘7")
                isOn: bar.format.isNumberList
                onClicked: bar.controller.toggleList(1)
            }
            FormatButton {
                objectName: "bulletListButton"
                symbol: "list.bullet"
                help: bar.help(qsTr("Bulleted List"), "⇧⌘8")
                isOn: bar.format.isBulletList
                onClicked: bar.controller.toggleList(0)
            }
            FormatButton {
                objectName: "quoteButton"
                symbol: "text.quote"
                help: bar.help(qsTr("Quote"), "⇧⌘9")
                isOn: bar.format.isQuote
                onClicked: bar.textView.toggleQuote()
            }
            FormatButton {
                objectName: "outdentButton"
                symbol: "decrease.indent"
                help: bar.help(qsTr("Outdent"), "⌘[")
                toggles: false
                onClicked: bar.textView.indent(-1)
            }
            FormatButton {
                objectName: "indentButton"
                symbol: "increase.indent"
                help: bar.help(qsTr("Indent"), "⌘]")
                toggles: false
                onClicked: bar.textView.indent(1)
            }
        }

        Row {
            id: linkEditor
            x: bar.pad
            y: bar.pad
            visible: bar.controller.isEditingLink
            spacing: Units.px(6)
            // The field asks for the keyboard one turn after it is shown.
            onVisibleChanged: {
                if (visible)
                    focusLater.start()
            }
            Component.onCompleted: {
                if (visible)
                    focusLater.start()
            }
            Timer {
                id: focusLater
                interval: 0
                onTriggered: linkField.forceActiveFocus()
            }

            Item {
                width: Units.px(6) + linkSymbol.width
                height: Units.px(28)
                SymbolImage {
                    id: linkSymbol
                    x: Units.px(6)
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "link"
                    size: Units.px(12.5)
                    color: Theme.hudSecondary
                }
            }
            TextField {
                id: linkField
                objectName: "linkField"
                anchors.verticalCenter: parent.verticalCenter
                width: Units.px(240)
                background: null
                leftPadding: 0
                rightPadding: 0
                placeholderText: qsTr("Paste or type a link")
                placeholderTextColor: Theme.hudSecondary
                color: Theme.hudText
                font.pixelSize: Units.px(13)
                selectByMouse: true
                text: bar.controller.linkDraft
                Accessible.name: qsTr("Link")
                onTextEdited: bar.controller.linkDraft = text
                // Escape closes only the field, Return applies it: neither
                // reaches the window's shortcuts.
                Keys.onShortcutOverride: event => {
                    event.accepted = event.key === Qt.Key_Escape || event.key === Qt.Key_Return
                                     || event.key === Qt.Key_Enter
                }
                Keys.onEscapePressed: event => {
                    event.accepted = true
                    bar.controller.endLinkEditing()
                }
                Keys.onReturnPressed: event => {
                    event.accepted = true
                    bar.controller.commitLink()
                }
                Keys.onEnterPressed: event => {
                    event.accepted = true
                    bar.controller.commitLink()
                }
                Connections {
                    target: bar.controller
                    function onLinkDraftChanged() {
                        if (linkField.text !== bar.controller.linkDraft)
                            linkField.text = bar.controller.linkDraft
                    }
                }
            }
            HUDButton {
                objectName: "removeLinkButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: bar.format.hasLink
                symbol: "link.badge.minus"
                help: qsTr("Remove Link")
                focusPolicy: Qt.NoFocus
                Accessible.focusable: false
                onClicked: bar.controller.removeLink()
            }
            HUDButton {
                objectName: "applyLinkButton"
                anchors.verticalCenter: parent.verticalCenter
                title: qsTr("Apply")
                symbol: "return"
                focusPolicy: Qt.NoFocus
                Accessible.focusable: false
                onClicked: bar.controller.commitLink()
            }
        }
    }
}
