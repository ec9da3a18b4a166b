import QtQuick
import QtQuick.Window
import Quernhold

// Every control of the kit once, for the interface tests to render and grab.
Window {
    id: gallery
    width: column.implicitWidth + Units.px(48)
    height: column.implicitHeight + Units.px(48)
    color: Theme.content
    visible: true

    Column {
        id: column
        x: Units.px(24)
        y: Units.px(24)
        spacing: Units.px(20)

        HudSurface {
            objectName: "hudSurface"
            cornerRadius: 12
            width: hudRow.implicitWidth + Units.px(16)
            height: hudRow.implicitHeight + Units.px(12)
            Row {
                id: hudRow
                x: Units.px(8)
                y: Units.px(6)
                spacing: Units.px(4)
                HUDButton { objectName: "hudTitled"; title: "Done"; symbol: "checkmark"; key: "E" }
                HUDButton { objectName: "hudProminent"; title: "Send"; symbol: "paperplane.fill"; key: "⏎"; isProminent: true }
                HUDButton { objectName: "hudIconOnly"; symbol: "trash"; help: "Delete (#)" }
                Rectangle { width: 1; height: Units.px(20); anchors.verticalCenter: parent.verticalCenter; color: Theme.hudDivider }
                HUDButton { objectName: "hudLabel"; title: "Label"; symbol: "tag" }
            }
        }

        Row {
            spacing: Units.px(10)
            HUDKeyCap { objectName: "keyCap"; key: "J"; anchors.verticalCenter: parent.verticalCenter }
            HUDKeyCap { key: "Ctrl+K"; anchors.verticalCenter: parent.verticalCenter }
            HUDKeyCap { key: "Esc"; anchors.verticalCenter: parent.verticalCenter }
        }

        Row {
            spacing: Units.px(2)
            IconButton { objectName: "iconStar"; symbol: "star"; help: "Star (S)" }
            IconButton { objectName: "iconStarred"; symbol: "star.fill"; help: "Unstar (S)"; activeColor: "#F5A623" }
            IconButton { symbol: "tray.and.arrow.down"; help: "Mark done (E)" }
            IconButton { symbol: "trash"; help: "Trash (#)" }
            IconButton { symbol: "alarm"; help: "Remind me (H)" }
            IconButton { symbol: "ellipsis"; help: "More" }
        }

        Row {
            spacing: Units.px(10)
            AccentButton { objectName: "accent"; text: "Sign in with Google" }
            AccentButton { objectName: "accentDisabled"; text: "Send"; enabled: false }
            OutlineButton { objectName: "outline"; text: "Cancel" }
        }

        Row {
            spacing: Units.px(10)
            AvatarView { objectName: "avatar40"; name: "Ada Lovelace"; email: "ada@example.com"; size: 40 }
            AvatarView { objectName: "avatar24"; email: "zoe@example.com"; size: 24; anchors.verticalCenter: parent.verticalCenter }
            AvatarView { objectName: "avatarRing"; name: "Grace Hopper"; size: 40; imageUrl: "http://127.0.0.1:9/missing.png" }
            AvatarView { name: "   "; size: 40 }
        }

        FlowLayout {
            objectName: "flow"
            width: Units.px(260)
            spacing: Units.px(6)
            LabelChip { objectName: "chip"; labelId: "Label_7"; name: "Work/Clients" }
            LabelChip { labelId: "Label_2"; name: "Receipts"; backgroundColor: "#16a766" }
            LabelChip { labelId: "Label_3"; name: "Travel" }
            LabelChip { labelId: "Label_4"; name: "Newsletters" }
            LabelChip { labelId: "Label_5"; name: "Family" }
        }

        // A subject with emoji, as mail has them.
        Text {
            objectName: "emojiSubject"
            text: "Lunch on Friday? 🍕🎉"
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13)
            color: Theme.primary
        }

        ComboBox {
            objectName: "combo"
            width: Units.px(220)
            items: ["Receipts", "Newsletters", "Travel"]
            placeholder: "Label name"
        }
    }
}
