import QtQuick
import QtQuick.Controls

// A button of a grouped form, as tall as a line of the form's text: the
// style's own height is taller than a row and covered the row's separators.
Button {
    implicitHeight: 26
    topPadding: 4
    bottomPadding: 4
    leftPadding: 10
    rightPadding: 10
    font.pixelSize: 12
}
