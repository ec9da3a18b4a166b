import QtQuick
import QtQuick.Controls
import Quernhold

// The delegates and loaded components below reach this file's ids, which
// Qt 6.4's qmllint does not follow across component boundaries (and its
// bound components cannot be loaded by a Loader).
// qmllint disable unqualified

// The settings: General always, and the three tabs of the active account
// while one is active. The account tabs are built anew whenever the active
// account changes, so nothing of one account's view state carries over.
Item {
    id: root
    objectName: "settingsRoot"
    implicitWidth: 560
    implicitHeight: 460

    readonly property var store: App.accounts.active
    readonly property bool hasAccount: store !== null
    property int currentTab: 0

    onHasAccountChanged: {
        if (!hasAccount && currentTab > 0)
            currentTab = 0
    }

    Row {
        id: tabs
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        Accessible.role: Accessible.PageTabList
        Accessible.name: "Settings"

        Repeater {
            model: [{ title: "General", symbol: "gearshape" }, { title: "Smart Labels", symbol: "tag" },
                    { title: "Auto Drafts", symbol: "pencil.line" }, { title: "Account", symbol: "person.crop.circle" }]
            delegate: AbstractButton {
                id: tab
                required property var modelData
                required property int index
                objectName: "tab" + modelData.title.replace(" ", "")
                visible: index === 0 || root.hasAccount
                readonly property bool chosen: root.currentTab === index
                width: 84
                height: 48
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.selected: chosen
                Accessible.onPressAction: root.currentTab = index
                onClicked: root.currentTab = index
                background: Rectangle {
                    radius: 6
                    color: tab.chosen ? Theme.selection : (tab.hovered ? Theme.rowHover : "transparent")
                    border.width: tab.activeFocus ? 1 : 0
                    border.color: Theme.accent
                }
                contentItem: Column {
                    spacing: 2
                    SymbolImage {
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: tab.modelData.symbol
                        size: 18
                        color: tab.chosen ? Theme.accent : Theme.secondary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.title
                        font.pixelSize: 11
                        color: tab.chosen ? Theme.primary : Theme.secondary
                    }
                }
            }
        }
    }

    Rectangle {
        id: rule
        anchors.top: tabs.bottom
        anchors.topMargin: 8
        width: parent.width
        height: 1
        color: Theme.separator
    }

    Item {
        id: pages
        anchors.top: rule.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            anchors.fill: parent
            active: root.currentTab === 0
            visible: active
            sourceComponent: GeneralSettings {}
        }
        // Each account tab is made for one store; a new active account
        // makes a new one.
        Loader {
            id: smartLabelsPage
            anchors.fill: parent
            active: root.currentTab === 1 && root.store !== null
            visible: active
            sourceComponent: SmartLabelsSettings { store: root.store }
        }
        Loader {
            anchors.fill: parent
            active: root.currentTab === 2 && root.store !== null
            visible: active
            sourceComponent: AutoDraftsSettings { store: root.store }
        }
        Loader {
            anchors.fill: parent
            active: root.currentTab === 3 && root.store !== null
            visible: active
            sourceComponent: AccountSettings { store: root.store }
        }
    }

    // Rebuilds the shown account tab for a new active account.
    onStoreChanged: {
        for (let i = 1; i < pages.children.length; ++i) {
            const loader = pages.children[i]
            if (loader.active) {
                loader.active = false
                loader.active = Qt.binding(() => root.currentTab === i && root.store !== null)
            }
        }
    }
}
