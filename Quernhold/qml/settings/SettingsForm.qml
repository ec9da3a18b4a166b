import QtQuick
import QtQuick.Controls

// A form in the grouped style: sections stacked in a scrolling column, at the
// settings' fixed sizes.
ScrollView {
    id: form
    default property alias content: column.data
    contentWidth: availableWidth
    clip: true

    Column {
        id: column
        x: 20
        width: form.availableWidth - 40
        topPadding: 16
        bottomPadding: 16
        spacing: 18
    }
}
