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
        // The identity the shown card was made for. The first identity both
        // activates the loader and reaches the handler below, so the handler
        // rebuilds only a card made for another one: a card built twice
        // would lose the keys and focus given to the first.
        property string madeFor
        width: parent.width
        active: slot.store !== null && slot.identity !== "" && slot.visible
        sourceComponent: card
        onLoaded: madeFor = slot.identity
        Connections {
            target: slot
            function onIdentityChanged() {
                if (loader.item && loader.madeFor !== slot.identity) {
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
