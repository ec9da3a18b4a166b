import QtQuick
import QtQuick.Window
import Quernhold

// The single main window.
Window {
    id: window
    objectName: "main"
    title: "Quernhold"
    width: 1400
    height: 900
    minimumWidth: 1024
    minimumHeight: 680
    color: Theme.content

    AppearanceReaction {}

    RootView {
        anchors.fill: parent
    }

    Component.onCompleted: App.mainContentShown()
}
