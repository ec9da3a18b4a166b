import QtQuick
import QtQuick.Controls

// What every button of the kit shares: the keyboard reaches it (Tab, then
// Space), a screen reader reads its name and presses it, the pointer shows
// hover and press, and a default button is pressed by Return or Enter
// wherever the focus is in its window.
AbstractButton {
    id: button
    // Return and Enter press this button while it is shown and enabled.
    property bool isDefault: false

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.defaultButton: isDefault
    Accessible.onPressAction: button.press()

    // Acts as a click does; a disabled button does nothing.
    function press() {
        if (button.enabled)
            button.clicked()
    }

    // Only a default button claims the keys: every other button would add
    // its two entries to the application's shortcut map for nothing.
    Shortcut {
        sequences: button.isDefault ? ["Return", "Enter"] : []
        enabled: button.isDefault && button.enabled && button.visible
        onActivated: button.press()
    }
}
