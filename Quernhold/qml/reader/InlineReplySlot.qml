import QtQuick
import Quernhold

// Where the inline reply's form goes: the card of the store's open draft,
// rebuilt whenever the draft's identity changes.
Item {
    id: slot
    property MailStore store
    // "<draft uuid>-<revision>": a new identity is a new form.
    property string identity
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: parent.width
        active: slot.store !== null && slot.identity !== "" && slot.visible
        sourceComponent: card
        Connections {
            target: slot
            function onIdentityChanged() {
                if (loader.active) {
                    loader.sourceComponent = null
                    loader.sourceComponent = card
                }
            }
        }
    }

    Component {
        id: card
        ComposeFormView {
            objectName: "inlineCompose"
            host: ComposeForm.InlineHost
            store: slot.store // qmllint disable unqualified
            width: loader.width // qmllint disable unqualified
        }
    }
}
