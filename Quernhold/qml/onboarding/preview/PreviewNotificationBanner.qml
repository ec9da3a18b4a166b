import QtQuick
import Quernhold

// One sample new-mail banner drawn like a desktop notification.
Item {
    id: banner
    property string from
    property string subject
    property string detail
    property real u: Units.scale * 1.3

    width: 320 * u
    height: body.implicitHeight + 24 * u
    Accessible.ignored: true

    BorderImage {
        readonly property real blur: 20 * banner.u
        readonly property int edge: Math.ceil(14 * banner.u + 2 * blur)
        x: -2 * blur
        y: -2 * blur + 8 * banner.u
        width: banner.width + 4 * blur
        height: banner.height + 4 * blur
        source: "image://shadow/" + (14 * banner.u).toFixed(2) + "/" + Math.round(blur)
        border { left: edge; right: edge; top: edge; bottom: edge }
        opacity: 0.12
    }
    Rectangle {
        anchors.fill: parent
        radius: 14 * banner.u
        color: Theme.hud
        border.width: 1
        border.color: Theme.hudBorder
        antialiasing: true
    }
    Row {
        id: body
        x: 12 * banner.u
        y: 12 * banner.u
        width: parent.width - 24 * banner.u
        spacing: 10 * banner.u
        Image {
            width: 32 * banner.u
            height: width
            source: "qrc:/quernhold/images/Logo.svg"
            sourceSize.width: width * 2
            sourceSize.height: height * 2
            fillMode: Image.PreserveAspectFit
        }
        Column {
            width: parent.width - 42 * banner.u
            spacing: 1 * banner.u
            Item {
                width: parent.width
                height: fromText.implicitHeight
                Text {
                    id: fromText
                    width: parent.width - nowText.width - 8 * banner.u
                    text: banner.from
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12 * banner.u
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Text {
                    id: nowText
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("now")
                    textFormat: Text.PlainText
                    font.pixelSize: 11 * banner.u
                    color: Theme.secondary
                }
            }
            Text {
                width: parent.width
                text: banner.subject
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12 * banner.u
                color: Theme.primary
            }
            Text {
                visible: banner.detail !== ""
                text: banner.detail
                textFormat: Text.PlainText
                font.pixelSize: 11 * banner.u
                color: Theme.secondary
            }
        }
    }
}
