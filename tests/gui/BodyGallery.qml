import QtQuick
import QtQuick.Window
import Quernhold

// One message body in a scroll view, as the reader will hold it.
Window {
    id: gallery
    property MessageBodyProfile bodyProfile
    property alias body: body
    property alias flickable: flick
    width: 640
    height: 480
    color: Theme.content
    visible: true

    Flickable {
        id: flick
        objectName: "flickable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        // Positions are set by the tests: no bounce to put them back.
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: flick.width
            padding: 16
            spacing: 16
            Text { text: "Above the body"; color: Theme.primary; font.pixelSize: 13 }
            MessageBodyView {
                id: body
                objectName: "body"
                width: column.width - 32
                height: implicitHeight
                bodyProfile: gallery.bodyProfile
                flickable: flick
            }
            Text { text: "Below the body"; color: Theme.primary; font.pixelSize: 13 }
        }
    }
}
