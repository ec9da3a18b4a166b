import QtQuick
import QtQuick.Controls
import Quernhold

// The small "Cc" or "Bcc" text button of the To row that shows its row.
AbstractButton {
    id: toggle
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    implicitWidth: label.implicitWidth + Units.px(8)
    implicitHeight: Units.px(24)
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Show %1").arg(text)
    contentItem: Text {
        id: label
        text: toggle.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Units.px(12.5)
        color: toggle.hovered ? Theme.primary : Theme.secondary
        Accessible.ignored: true
    }
    background: null
}
