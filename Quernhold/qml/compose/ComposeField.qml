import QtQuick
import QtQuick.Controls
import Quernhold

// A single-line field of the compose form: no border, no placeholder; Return
// runs nothing of the form's.
TextField {
    id: field
    property string accessibleName

    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    background: null
    leftPadding: 0
    rightPadding: 0
    font.pixelSize: Units.px(13.5)
    color: Theme.primary
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.28)
    selectedTextColor: Theme.primary
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    Accessible.name: accessibleName

    // A field without focus shows the start of a text too long for it (a
    // recipient's name, not the end of the address).
    autoScroll: activeFocus
}
