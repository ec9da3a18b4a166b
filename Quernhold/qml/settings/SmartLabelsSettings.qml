import QtQuick
import QtQuick.Controls
import Quernhold

// The delegates and loaded components below reach this file's ids, which
// Qt 6.4's qmllint does not follow across component boundaries (and its
// bound components cannot be loaded by a Loader).
// qmllint disable unqualified

// The Smart Labels tab.
Item {
    id: pane
    objectName: "smartLabelsSettings"
    property var store: null

    SmartLabelsPaneModel {
        id: vm
        store: pane.store
        onAddingRequested: editor.show(true)
        onEditingRequested: editor.show(false)
    }
    Component.onCompleted: vm.appear()
    Component.onDestruction: vm.disappear()

    SettingsForm {
        anchors.fill: parent

        SettingsSection {
            headerItem: Item {
                width: parent ? parent.width : 0
                height: Math.max(headerTitles.height, newButton.height)
                Column {
                    id: headerTitles
                    anchors.left: parent.left
                    anchors.leftMargin: 4
                    anchors.right: newButton.left
                    anchors.rightMargin: 8
                    spacing: 2
                    Text {
                        text: "Smart Labels"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        text: vm.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 11
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Button {
                    id: newButton
                    objectName: "newLabel"
                    anchors.right: parent.right
                    text: "New Label…"
                    icon.source: Kit.symbolSource("plus", Theme.primary)
                    icon.width: 12
                    icon.height: 12
                    font.pixelSize: 12
                    Accessible.name: "New Label…"
                    onClicked: vm.newLabel()
                }
            }
            footer: "To choose a label, Quernhold sends the sender, subject and text of each new message to an AI service through Quernhold's server."

            EmptyRow {
                visible: vm.smartLabels.count === 0
                symbol: "tag"
                title: "No smart labels yet"
                message: "Select New Label to make one, or to get suggestions from your mail."
            }
            Repeater {
                model: vm.smartLabels
                delegate: SmartLabelRow {
                    required property string labelId
                    required property string name
                    required property string descriptionText
                    required property string statusText
                    required property bool isEnabled
                    required property string toggleHelp
                    required property bool hasColor
                    required property var backgroundColor
                    objectName: "smartLabelRow_" + name
                    chipColor: hasColor ? Kit.labelColor(labelId, backgroundColor) : Theme.secondary
                    onToggle: on => vm.toggle(labelId, on)
                    onEdit: vm.edit(labelId)
                    onRemove: vm.requestRemove(labelId)
                }
            }
        }

        SettingsSection {
            objectName: "sortSection"
            visible: vm.showsSortSection
            SettingsRow {
                title: "Sort existing mail"
                subtitle: "Labels conversations already in your inbox."
                Row {
                    spacing: 6
                    Button {
                        objectName: "sortRecent"
                        text: "Recent 100"
                        font.pixelSize: 12
                        enabled: vm.canSort
                        Accessible.name: text
                        onClicked: vm.sortRecentNow()
                    }
                    Button {
                        objectName: "sortEntireInbox"
                        text: "Entire Inbox…"
                        font.pixelSize: 12
                        enabled: vm.canSort
                        Accessible.name: text
                        onClicked: vm.confirmEntireInbox()
                    }
                }
            }
            Item {
                width: parent ? parent.width : 0
                visible: vm.backfillPhase !== "idle"
                height: visible ? 40 : 0
                Row {
                    visible: vm.backfillPhase === "running"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 10
                    ProgressBar {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 160
                        value: vm.progress
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: vm.statusText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.statusText
                        font.pixelSize: 12
                        color: Theme.primary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Button {
                        objectName: "stopSort"
                        text: "Stop"
                        font.pixelSize: 12
                        Accessible.name: text
                        onClicked: vm.stop()
                    }
                }
                Row {
                    visible: vm.backfillPhase === "done" || vm.backfillPhase === "stopped"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 6
                    SymbolImage {
                        visible: vm.backfillPhase === "done"
                        symbol: "checkmark.circle"
                        color: Theme.secondary
                        size: 12
                    }
                    Text {
                        objectName: "sortResult"
                        text: vm.statusText
                        font.pixelSize: 12
                        color: Theme.secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        SettingsSection {
            visible: vm.otherLabels.count > 0
            header: "Other Gmail Labels"
            footer: "Describe what belongs under a label, and Quernhold applies it for you."
            Repeater {
                model: vm.otherLabels
                delegate: OtherLabelRow {
                    required property string labelId
                    required property string name
                    required property bool hasColor
                    required property var backgroundColor
                    objectName: "otherLabelRow_" + name
                    chipColor: hasColor ? Kit.labelColor(labelId, backgroundColor) : Theme.secondary
                    onSetUp: vm.setUp(labelId)
                    onRemove: vm.requestRemove(labelId)
                }
            }
        }

        ErrorLine {
            objectName: "paneError"
            text: vm.error
            withSymbol: true
        }
    }

    SettingsDialog {
        objectName: "entireInboxDialog"
        visible: vm.isConfirmingEntireInbox
        title: vm.confirmationTitle
        message: "Quernhold checks each conversation that hasn’t been checked yet against your smart labels. Large inboxes can take a few minutes; you can stop at any time."
        actionTitle: "Sort Entire Inbox"
        onAccepted: vm.sortEntireInbox()
        onDismissed: vm.dismissEntireInbox()
    }

    SettingsDialog {
        objectName: "removeLabelDialog"
        visible: vm.isRemoving
        title: vm.removeTitle
        message: "This deletes the label from Gmail and every conversation that has it."
        actionTitle: "Remove"
        destructive: true
        onAccepted: vm.confirmRemove()
        onDismissed: vm.dismissRemove()
    }

    // A new editor for each request.
    Loader {
        id: editor
        property bool forNewLabel: true
        active: false
        function show(isNew) {
            active = false
            forNewLabel = isNew
            active = true
        }
        sourceComponent: SmartLabelSheet {
            paneModel: vm
            forNewLabel: editor.forNewLabel
            onClosed: {
                vm.dismissEditor()
                editor.active = false
            }
        }
    }
}
