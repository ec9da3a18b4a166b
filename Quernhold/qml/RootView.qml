import QtQuick
import Quernhold

// The main window's content by the accounts' phase.
Rectangle {
    id: root
    objectName: "rootView"
    readonly property real s: InterfaceZoom.scale
    readonly property string phase: App.accounts.phaseName
    color: Theme.content

    BusyIndicatorRing {
        anchors.centerIn: parent
        visible: root.phase === "launching"
    }

    Text {
        anchors.centerIn: parent
        visible: root.phase !== "launching"
        text: "Quernhold"
        font.pixelSize: 28 * root.s
        font.weight: Font.DemiBold
        color: Theme.tertiary
    }
}
