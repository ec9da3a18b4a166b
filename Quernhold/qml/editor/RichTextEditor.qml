import QtQuick
import QtQuick.Controls
import Quernhold

// The compose body editor: the controller's text in a scroll area, drawn at
// the interface zoom. The text view is as large as the visible area and
// draws the text scrolled, so it stays in place while the content moves.
Flickable {
    id: editor
    required property RichTextController controller
    // Disabled, the text is shown at half opacity and cannot be changed, but
    // can still be selected and scrolled.
    property bool editable: true
    property real zoom: InterfaceZoom.scale
    property string accessibleName: qsTr("Message")
    readonly property alias textView: view
    // Told the whole plain text after every change of the text.
    signal textChange(string text)

    clip: true
    contentWidth: width
    contentHeight: Math.max(height, controller ? controller.contentHeight : 0)
    boundsBehavior: Flickable.StopAtBounds
    opacity: editable ? 1.0 : 0.5
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    function focusText() {
        view.forceActiveFocus()
    }

    ComposeTextView {
        id: view
        y: editor.contentY
        width: editor.width
        height: editor.height
        scrollY: editor.contentY
        zoom: editor.zoom
        controller: editor.controller
        editable: editor.editable
        focus: true
        textColor: Theme.primary
        linkColor: Theme.isDark ? "#4C9AFF" : "#0B63CE"
        quoteBarColor: Theme.tertiary
        selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.28)
        Accessible.role: Accessible.EditableText
        Accessible.name: editor.accessibleName
        Accessible.multiLine: true
        Accessible.editable: editor.editable
        Accessible.focusable: true
        Accessible.focused: activeFocus

        onTextChanged: editor.textChange(text)
        onCaretMoved: (top, bottom) => {
            if (top < editor.contentY)
                editor.contentY = Math.max(0, top)
            else if (bottom > editor.contentY + editor.height)
                editor.contentY = Math.min(bottom - editor.height, Math.max(0, editor.contentHeight - editor.height))
        }
    }
}
