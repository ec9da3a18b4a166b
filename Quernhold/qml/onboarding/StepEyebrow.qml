import QtQuick
import Quernhold

// The progress pips, the step's name and "2 of 5"; the name is dropped
// first when the row is short of room. One element for a screen reader.
Item {
    id: eyebrow
    required property OnboardingModel model
    readonly property int step: model.step
    // The room the row may take; the name shows only when all of it fits.
    // Measured apart from the shown texts, so that hiding the name cannot
    // change what decides whether it hides.
    property real availableWidth: Infinity
    readonly property real fullWidth: pips.width + Units.px(10) + nameMetrics.advanceWidth + Units.px(10)
                                      + counterMetrics.advanceWidth
    readonly property bool showsName: availableWidth >= fullWidth - 0.5
    implicitWidth: showsName ? fullWidth : pips.width + Units.px(10) + counterMetrics.advanceWidth
    implicitHeight: Math.max(pips.height, counterText.implicitHeight)

    TextMetrics {
        id: nameMetrics
        font: nameText.font
        text: eyebrow.model.stepName
    }
    TextMetrics {
        id: counterMetrics
        font: counterText.font
        text: eyebrow.model.stepCounter
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: model.stepAccessibleLabel

    Row {
        id: pips
        anchors.verticalCenter: parent.verticalCenter
        spacing: Units.px(3)
        Repeater {
            model: 5
            Rectangle {
                id: pip
                required property int index
                width: Units.px(14)
                height: Units.px(3)
                radius: height / 2
                color: pip.index <= eyebrow.step ? Theme.primary : Theme.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.1) // qmllint disable unqualified
                Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.OutCubic } }
                Accessible.ignored: true
            }
        }
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        spacing: Units.px(10)
        Text {
            id: nameText
            visible: eyebrow.showsName
            text: eyebrow.model.stepName
            textFormat: Text.PlainText
            maximumLineCount: 1
            font.pixelSize: Units.px(12)
            font.weight: Font.Medium
            color: Theme.secondary
            Accessible.ignored: true
        }
        Text {
            id: counterText
            text: eyebrow.model.stepCounter
            textFormat: Text.PlainText
            maximumLineCount: 1
            font.pixelSize: Units.px(12)
            color: Theme.tertiary
            Accessible.ignored: true
        }
    }
}
