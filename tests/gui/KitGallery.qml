import QtQuick
import QtQuick.Window
import Quernhold

// Every control of the kit once, for the interface tests to render and grab.
Window {
    id: gallery
    readonly property real s: InterfaceZoom.scale
    width: column.implicitWidth + 48 * s
    height: column.implicitHeight + 48 * s
    color: Theme.content
    visible: true

    Column {
        id: column
        x: 24 * gallery.s
        y: 24 * gallery.s
        spacing: 20 * gallery.s

        HudSurface {
            objectName: "hudSurface"
            cornerRadius: 12
            width: hudRow.implicitWidth + 16 * gallery.s
            height: hudRow.implicitHeight + 12 * gallery.s
            Row {
                id: hudRow
                x: 8 * gallery.s
                y: 6 * gallery.s
                spacing: 4 * gallery.s
                HUDButton { objectName: "hudTitled"; title: "Done"; symbol: "checkmark"; key: "E" }
                HUDButton { objectName: "hudProminent"; title: "Send"; symbol: "paperplane.fill"; key: "⏎"; isProminent: true }
                HUDButton { objectName: "hudIconOnly"; symbol: "trash"; help: "Delete (#)" }
                Rectangle { width: 1; height: 20 * gallery.s; anchors.verticalCenter: parent.verticalCenter; color: Theme.hudDivider }
                HUDButton { objectName: "hudLabel"; title: "Label"; symbol: "tag" }
            }
        }

        Row {
            spacing: 10 * gallery.s
            HUDKeyCap { objectName: "keyCap"; key: "J"; anchors.verticalCenter: parent.verticalCenter }
            HUDKeyCap { key: "Ctrl+K"; anchors.verticalCenter: parent.verticalCenter }
            HUDKeyCap { key: "Esc"; anchors.verticalCenter: parent.verticalCenter }
        }

        Row {
            spacing: 2 * gallery.s
            IconButton { objectName: "iconStar"; symbol: "star"; help: "Star (S)" }
            IconButton { objectName: "iconStarred"; symbol: "star.fill"; help: "Unstar (S)"; activeColor: "#F5A623" }
            IconButton { symbol: "tray.and.arrow.down"; help: "Mark done (E)" }
            IconButton { symbol: "trash"; help: "Trash (#)" }
            IconButton { symbol: "alarm"; help: "Remind me (H)" }
            IconButton { symbol: "ellipsis"; help: "More" }
        }

        Row {
            spacing: 10 * gallery.s
            AccentButton { objectName: "accent"; text: "Sign in with Google" }
            AccentButton { objectName: "accentDisabled"; text: "Send"; enabled: false }
            OutlineButton { objectName: "outline"; text: "Cancel" }
        }

        Row {
            spacing: 10 * gallery.s
            AvatarView { objectName: "avatar40"; name: "Ada Lovelace"; email: "ada@example.com"; size: 40 }
            AvatarView { objectName: "avatar24"; email: "zoe@example.com"; size: 24; anchors.verticalCenter: parent.verticalCenter }
            AvatarView { objectName: "avatarRing"; name: "Grace Hopper"; size: 40; imageUrl: "http://127.0.0.1:9/missing.png" }
            AvatarView { name: "   "; size: 40 }
        }

        FlowLayout {
            objectName: "flow"
            width: 260 * gallery.s
            spacing: 6 * gallery.s
            LabelChip { objectName: "chip"; labelId: "Label_7"; name: "Work/Clients" }
            LabelChip { labelId: "Label_2"; name: "Receipts"; backgroundColor: "#16a766" }
            LabelChip { labelId: "Label_3"; name: "Travel" }
            LabelChip { labelId: "Label_4"; name: "Newsletters" }
            LabelChip { labelId: "Label_5"; name: "Family" }
        }

        ComboBox {
            objectName: "combo"
            width: 220 * gallery.s
            items: ["Receipts", "Newsletters", "Travel"]
            placeholder: "Label name"
        }
    }
}
