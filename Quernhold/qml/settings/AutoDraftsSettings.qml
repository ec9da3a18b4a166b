import QtQuick
import QtQuick.Controls
import Quernhold

// The list's header and footer reach this file's ids, which Qt 6.4's qmllint
// does not follow across component boundaries; bound components, which it
// would follow, cannot be a list's header or footer in Qt 6.4.
// qmllint disable unqualified

// The Auto Drafts tab: edits are stored by themselves shortly after the last.
Item {
    id: pane
    objectName: "autoDraftsSettings"
    property var store: null

    AutoDraftsPaneModel {
        id: vm
        store: pane.store
    }
    Component.onCompleted: vm.appear()
    Component.onDestruction: vm.disappear()
    Connections {
        target: Qt.application
        function onAboutToQuit() { vm.disappear() }
    }

    // The labels come in a list that makes only the rows in view: an account
    // may have hundreds. The sections above them are the list's header.
    ListView {
        id: list
        objectName: "autoDraftsList"
        anchors.fill: parent
        enabled: vm.isLoaded
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        model: vm.labels

        header: Column {
            x: 20
            width: list.width - 40
            topPadding: 16
            bottomPadding: 6
            spacing: 18

            SettingsSection {
                footer: "When a new message needs your reply, Quernhold writes a draft and saves it in Gmail. You read it, change it if necessary, and send it. Nothing is sent for you. Drafts are written while Quernhold is open. To write a draft, Quernhold sends the conversation, some replies you sent before and About you to an AI service through Quernhold's server."
                SettingsRow {
                    title: "Write draft replies to new mail"
                    separator: false
                    SettingsSwitch {
                        objectName: "autoDraftsSwitch"
                        Accessible.name: "Write draft replies to new mail"
                        on: vm.isEnabled
                        onFlipped: on => vm.isEnabled = on
                    }
                }
            }

            SettingsSection {
                header: "About you"
                footer: "Your role, how you write, and what a reply must not say. The drafts also follow replies you sent before."
                ScrollView {
                    width: parent.width
                    height: 90
                    TextArea {
                        objectName: "aboutYou"
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: Theme.primary
                        background: null
                        text: vm.about
                        onTextChanged: if (text !== vm.about) vm.about = text
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "About you"
                    }
                }
            }

            SettingsSection {
                header: "No drafts for mail with these labels"
                Text {
                    visible: !vm.hasLabels
                    x: 12
                    height: 32
                    verticalAlignment: Text.AlignVCenter
                    text: "You have no labels."
                    font.pixelSize: 12
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        delegate: CardSlice {
            id: labelRow
            required property int index
            required property string labelId
            required property string name
            required property var backgroundColor
            required property bool excluded
            width: list.width
            first: index === 0
            last: index === list.count - 1
            Item {
                width: parent ? parent.width : 0
                height: 32
                Accessible.role: Accessible.ListItem
                Accessible.name: labelRow.name
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: excludeSwitch.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8; height: 8; radius: 4
                        color: Kit.labelColor(labelRow.labelId, labelRow.backgroundColor)
                    }
                    Text {
                        text: labelRow.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.primary
                    }
                }
                SettingsSwitch {
                    id: excludeSwitch
                    objectName: "exclude_" + labelRow.name
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: labelRow.name
                    on: labelRow.excluded
                    onFlipped: on => vm.setExcluded(labelRow.labelId, on)
                }
            }
        }

        footer: Column {
            x: 20
            width: list.width - 40
            topPadding: vm.hasLabels ? 6 : 0
            bottomPadding: 16
            Text {
                x: 4
                width: parent.width - 8
                text: "Promotions, Social and Forums mail, and mail from no-reply addresses, never get a draft."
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
                objectName: "autoDraftsError"
                text: vm.error
            }
        }
    }
}
