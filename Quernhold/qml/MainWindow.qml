import QtQuick
import QtQuick.Window
import Quernhold

// The single main window.
Window {
    id: window
    objectName: "main"
    title: rootView.windowTitle
    width: 1400
    height: 900
    // Fixed sizes, not scaled by the interface zoom.
    minimumWidth: 1024
    minimumHeight: 680
    color: Theme.content

    AppearanceReaction {}

    MailMenuBar {
        id: menuBar
        width: parent.width
    }

    RootView {
        id: rootView
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: App.mainContentShown()
}
