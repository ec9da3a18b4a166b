import QtQuick
import Quernhold

// The left column of the mail window: a strip to drag the window by, the
// account menu, the rows of mailboxes and labels, and the sync footer.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    property MailStore store
    readonly property bool isFullScreen: fullScreen.isFullScreen
    width: Units.px(240)
    color: Theme.sidebar

    FullScreenObserver {
        id: fullScreen
    }

    SidebarModel {
        id: rows
        store: sidebar.store
        isDark: Theme.isDark
    }

    // Heights fixed, not scaled: the title bar's own.
    MouseArea {
        id: dragStrip
        objectName: "dragStrip"
        width: parent.width
        height: sidebar.isFullScreen ? 14 : 40
        onPressed: sidebar.Window.window.startSystemMove()
    }

    AccountMenu {
        id: accountMenu
        store: sidebar.store
        anchors.top: dragStrip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Units.px(10)
        anchors.rightMargin: Units.px(10)
    }

    ListView {
        id: list
        objectName: "sidebarRows"
        anchors.top: accountMenu.bottom
        anchors.topMargin: Units.px(10)
        // The footer's own room above it: the rows end there, whole or
        // clipped, and never run into its text.
        anchors.bottom: footer.top
        anchors.bottomMargin: Units.px(12)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Units.px(10)
        anchors.rightMargin: Units.px(10)
        bottomMargin: Units.px(16)
        spacing: 1
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: rows
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Mailboxes")
        delegate: SidebarRow {
            width: ListView.view.width
            onActivated: ListView.view.model.activate(index)
        }
    }

    SidebarSyncStatus {
        id: footer
        store: sidebar.store
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Units.px(20)
        anchors.rightMargin: Units.px(20)
        anchors.bottomMargin: Units.px(12)
    }
}
