import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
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

    // One list for both kinds of label that makes only the rows in view: an
    // account may have hundreds of labels. What lies between and around the
    // rows comes with the list's header, its footer and the start of the
    // other labels.
    ListView {
        id: list
        objectName: "labelList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: vm.allLabels

        header: Column {
            x: 20
            width: list.width - 40
            topPadding: 16
            bottomPadding: vm.smartLabels.count > 0 ? 6 : 0
            spacing: 6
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
                    FormButton {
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
            }
            // In place of the rows while there are none.
            Loader {
                width: parent.width
                active: vm.smartLabels.count === 0
                visible: active
                sourceComponent: CardSlice {
                    first: true
                    last: true
                    inset: 0
                    EmptyRow {
                        objectName: "noSmartLabels"
                        symbol: "tag"
                        title: "No smart labels yet"
                        message: "Select New Label to make one, or to get suggestions from your mail."
                    }
                }
            }
        }

        // Sections only tell each row where its card begins and ends: what
        // comes before the other labels is part of the first of them, as
        // the list moves its rows for a row that changes size but not for a
        // section.
        section.property: "kind"

        delegate: DelegateChooser {
            role: "kind"
            DelegateChoice {
                roleValue: "smart"
                CardSlice {
                    id: smartSlice
                    required property string labelId
                    required property string name
                    required property string descriptionText
                    required property string statusText
                    required property bool isEnabled
                    required property string toggleHelp
                    required property bool hasColor
                    required property var backgroundColor
                    width: list.width
                    first: ListView.previousSection !== ListView.section
                    last: ListView.nextSection !== ListView.section
                    SmartLabelRow {
                        objectName: "smartLabelRow_" + name
                        name: smartSlice.name
                        descriptionText: smartSlice.descriptionText
                        statusText: smartSlice.statusText
                        isEnabled: smartSlice.isEnabled
                        toggleHelp: smartSlice.toggleHelp
                        chipColor: smartSlice.hasColor ? Kit.labelColor(smartSlice.labelId, smartSlice.backgroundColor)
                                                       : Theme.secondary
                        onToggle: on => vm.toggle(smartSlice.labelId, on)
                        onEdit: vm.edit(smartSlice.labelId)
                        onRemove: vm.requestRemove(smartSlice.labelId)
                    }
                }
            }
            DelegateChoice {
                roleValue: "other"
                Column {
                    id: otherSlice
                    required property string labelId
                    required property string name
                    required property bool hasColor
                    required property var backgroundColor
                    readonly property bool first: ListView.previousSection !== ListView.section
                    width: list.width
                    Loader {
                        width: parent.width
                        active: otherSlice.first
                        visible: active
                        sourceComponent: Column {
                            Loader {
                                width: parent.width
                                sourceComponent: betweenLists
                            }
                            Text {
                                x: 24
                                topPadding: 18
                                bottomPadding: 6
                                text: "Other Gmail Labels"
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: Theme.primary
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                        }
                    }
                    CardSlice {
                        width: parent.width
                        first: otherSlice.first
                        last: otherSlice.ListView.nextSection !== otherSlice.ListView.section
                        OtherLabelRow {
                            objectName: "otherLabelRow_" + name
                            name: otherSlice.name
                            chipColor: otherSlice.hasColor ? Kit.labelColor(otherSlice.labelId, otherSlice.backgroundColor)
                                                           : Theme.secondary
                            onSetUp: vm.setUp(otherSlice.labelId)
                            onRemove: vm.requestRemove(otherSlice.labelId)
                        }
                    }
                }
            }
        }

        footer: Column {
            x: 20
            width: list.width - 40
            bottomPadding: 16
            // Without other labels, what comes between the lists ends the form.
            Loader {
                x: -20
                width: list.width
                active: vm.otherLabels.count === 0
                sourceComponent: betweenLists
            }
            Text {
                visible: vm.otherLabels.count > 0
                x: 4
                width: parent.width - 8
                topPadding: 6
                text: "Describe what belongs under a label, and Quernhold applies it for you."
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                visible: vm.error !== ""
                width: parent.width
                height: 18
            }
            ErrorLine {
                objectName: "paneError"
                text: vm.error
                withSymbol: true
            }
        }
    }

    // The smart labels' footer and the sort section, after the smart labels.
    Component {
        id: betweenLists
        Column {
            Text {
                x: 24
                width: parent.width - 48
                topPadding: 6
                text: "To choose a label, Quernhold sends the sender, subject and text of each new message to an AI service through Quernhold's server."
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                visible: vm.showsSortSection
                width: parent.width
                height: 18
            }
            SettingsSection {
                objectName: "sortSection"
                visible: vm.showsSortSection
                x: 20
                width: parent.width - 40
                SettingsRow {
                    title: "Sort existing mail"
                    subtitle: "Labels conversations already in your inbox."
                    Row {
                        spacing: 6
                        FormButton {
                            objectName: "sortRecent"
                            text: "Recent 100"
                            font.pixelSize: 12
                            enabled: vm.canSort
                            Accessible.name: text
                            onClicked: vm.sortRecentNow()
                        }
                        FormButton {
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
                        FormButton {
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
