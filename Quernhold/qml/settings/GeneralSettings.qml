import QtQuick
import QtQuick.Controls
import Quernhold

// The General tab: application-wide preferences, each stored at once.
SettingsForm {
    id: general
    objectName: "generalSettings"

    GeneralSettingsModel {
        id: vm
        accounts: App.accounts
    }
    Component.onCompleted: vm.shown()

    SettingsSection {
        SettingsRow {
            title: "Appearance"
            SegmentedPicker {
                objectName: "appearancePicker"
                accessibleName: "Appearance"
                choices: [{ value: "system", title: "System" }, { value: "light", title: "Light" },
                          { value: "dark", title: "Dark" }]
                value: AppSettings.appearance
                onPicked: value => Appearance.setting = value
            }
        }
        SettingsRow {
            title: "Show unread count in launcher for"
            PopupPicker {
                objectName: "dockBadgePicker"
                accessibleName: "Show unread count in launcher for"
                choices: [{ value: "account", title: "Current Account" }, { value: "allAccounts", title: "All Accounts" },
                          { value: "off", title: "Off" }]
                value: vm.dockBadge
                onPicked: value => vm.dockBadge = value
            }
        }
        SettingsRow {
            title: "Show keyboard shortcut hints"
            SettingsSwitch {
                objectName: "shortcutHintsSwitch"
                Accessible.name: "Show keyboard shortcut hints"
                on: AppSettings.showsShortcutHints
                onFlipped: on => vm.setShortcutHintsShown(on)
            }
        }
        SettingsRow {
            title: "Show attachment names in the list"
            separator: false
            SettingsSwitch {
                objectName: "attachmentChipsSwitch"
                Accessible.name: "Show attachment names in the list"
                on: AppSettings.showsAttachmentChips
                onFlipped: on => AppSettings.showsAttachmentChips = on
            }
        }
    }

    SettingsSection {
        footer: "Off: the agent listens while you hold Space. On: it listens all the time, and may also hear people around you."
        SettingsRow {
            title: "Hands-free voice"
            separator: false
            SettingsSwitch {
                objectName: "handsFreeSwitch"
                Accessible.name: "Hands-free voice"
                on: AppSettings.voiceHandsFree
                onFlipped: on => AppSettings.voiceHandsFree = on
            }
        }
    }

    SettingsSection {
        SettingsRow {
            title: "Notify about new mail in"
            PopupPicker {
                objectName: "notificationsPicker"
                accessibleName: "Notify about new mail in"
                choices: [{ value: "primary", title: "Primary" }, { value: "inbox", title: "All Inbox" },
                          { value: "off", title: "Off" }]
                value: AppSettings.notifications
                onPicked: value => AppSettings.notifications = value
            }
        }
        SettingsRow {
            title: "Play sound"
            separator: false
            enabled: AppSettings.notifications !== "off"
            SettingsSwitch {
                objectName: "soundSwitch"
                Accessible.name: "Play sound"
                enabled: AppSettings.notifications !== "off"
                on: AppSettings.notificationSound
                onFlipped: on => AppSettings.notificationSound = on
            }
        }
        footerItem: Item {
            objectName: "deniedFooter"
            visible: vm.showsDeniedFooter
            width: parent ? parent.width : 0
            height: visible ? openButton.height : 0
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.right: openButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Notifications for Quernhold are turned off in system settings."
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            FormButton {
                id: openButton
                anchors.right: parent.right
                text: qsTr("Open system settings")
                font.pixelSize: 12
                Accessible.name: text
                onClicked: vm.openSystemSettings()
            }
        }
    }

    SettingsSection {
        header: "Updates"
        SettingsRow {
            title: "Check for updates automatically"
            SettingsSwitch {
                objectName: "checksSwitch"
                Accessible.name: "Check for updates automatically"
                on: App.updater.checksAutomatically
                onFlipped: on => App.updater.checksAutomatically = on
            }
        }
        SettingsRow {
            title: "Download and install updates automatically"
            enabled: App.updater.checksAutomatically
            SettingsSwitch {
                objectName: "downloadsSwitch"
                Accessible.name: "Download and install updates automatically"
                enabled: App.updater.checksAutomatically
                on: App.updater.downloadsAutomatically
                onFlipped: on => App.updater.downloadsAutomatically = on
            }
        }
        SettingsRow {
            title: "Version " + vm.appVersion
            separator: false
            FormButton {
                objectName: "checkForUpdates"
                text: "Check for Updates…"
                font.pixelSize: 12
                enabled: App.updater.canCheckForUpdates
                Accessible.name: text
                onClicked: App.updater.checkForUpdates()
            }
        }
    }
}
