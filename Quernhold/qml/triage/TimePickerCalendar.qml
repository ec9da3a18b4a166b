import QtQuick
import QtQuick.Controls
import Quernhold
// Delegates and loaded components reach this view's ids, which the linter
// of Qt 6.4 cannot see.
// qmllint disable unqualified

// The time picker's calendar section: a month of days, the hour and minute,
// the chosen time in words and the confirm button. Days before today are
// dimmed and refuse clicks; the model keeps the choice at or after now.
Column {
    id: section
    required property TimePickerModel model
    leftPadding: Units.px(10)
    rightPadding: Units.px(10)
    topPadding: Units.px(6)
    spacing: Units.px(10)
    readonly property real innerWidth: width - leftPadding - rightPadding
    readonly property real cell: innerWidth / 7

    // An hour or minute field in the picker's colours, sized with the zoom.
    component TimeStepper: SpinBox {
        id: stepper
        editable: true
        font.pixelSize: Units.px(12)
        implicitWidth: Units.px(84)
        implicitHeight: Units.px(26)
        leftPadding: Units.px(24)
        rightPadding: Units.px(24)
        contentItem: TextInput {
            text: stepper.displayText
            font: stepper.font
            color: Theme.primary
            selectionColor: Theme.accent
            selectedTextColor: "white"
            horizontalAlignment: Qt.AlignHCenter
            verticalAlignment: Qt.AlignVCenter
            readOnly: !stepper.editable
            validator: stepper.validator
            inputMethodHints: Qt.ImhDigitsOnly
        }
        background: Rectangle {
            radius: Units.px(6)
            color: Theme.content
            border.width: 1
            border.color: stepper.activeFocus ? Theme.accent : Theme.separator
        }
        down.indicator: Text {
            width: Units.px(24)
            height: stepper.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "−"
            font.pixelSize: Units.px(14)
            color: stepper.down.pressed ? Theme.accent : Theme.primary
            opacity: enabled ? 1 : 0.35
        }
        up.indicator: Text {
            x: stepper.width - width
            width: Units.px(24)
            height: stepper.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "+"
            font.pixelSize: Units.px(14)
            color: stepper.up.pressed ? Theme.accent : Theme.primary
            opacity: enabled ? 1 : 0.35
        }
    }

    Item {
        width: section.innerWidth
        height: Units.px(28)
        IconButton {
            objectName: "previousMonth"
            anchors.left: parent.left
            symbol: "chevron.left"
            help: qsTr("Previous Month")
            onClicked: section.model.showMonth(-1)
        }
        Text {
            objectName: "monthTitle"
            anchors.centerIn: parent
            text: section.model.shownMonthTitle
            textFormat: Text.PlainText
            font.pixelSize: Units.px(13)
            font.weight: Font.DemiBold
            color: Theme.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        IconButton {
            objectName: "nextMonth"
            anchors.right: parent.right
            symbol: "chevron.right"
            help: qsTr("Next Month")
            onClicked: section.model.showMonth(1)
        }
    }

    Grid {
        id: days
        columns: 7
        // The first row names the weekdays; blanks fill up to the 1st.
        readonly property int lead: section.model.firstWeekdayOfShownMonth() - 1
        Repeater {
            model: section.model.weekdaySymbols()
            delegate: Text {
                required property string modelData
                width: section.cell
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: Units.px(11)
                color: Theme.secondary
            }
        }
        Repeater {
            model: days.lead
            delegate: Item {
                width: section.cell
                height: Units.px(26)
            }
        }
        Repeater {
            model: section.model.shownMonth > 0 ? section.model.daysInShownMonth() : 0
            delegate: Item {
                id: dayCell
                required property int index
                readonly property int day: index + 1
                readonly property bool isPast: section.model.isPastDay(section.model.shownYear, section.model.shownMonth, day)
                readonly property bool isChosen: section.model.customYear === section.model.shownYear
                                                 && section.model.customMonth === section.model.shownMonth
                                                 && section.model.customDay === day
                objectName: "day-" + day
                width: section.cell
                height: Units.px(26)
                Accessible.role: Accessible.Button
                Accessible.name: String(day)
                Accessible.selected: isChosen
                Accessible.onPressAction: if (!isPast) section.model.setCustomDay(section.model.shownYear, section.model.shownMonth, day)
                Rectangle {
                    anchors.centerIn: parent
                    width: Units.px(24)
                    height: Units.px(24)
                    radius: width / 2
                    color: dayCell.isChosen ? Theme.accent : "transparent"
                }
                Text {
                    anchors.centerIn: parent
                    text: String(dayCell.day)
                    textFormat: Text.PlainText
                    font.pixelSize: Units.px(12)
                    color: dayCell.isChosen ? "white" : Theme.primary
                    opacity: dayCell.isPast ? 0.35 : 1
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !dayCell.isPast
                    onClicked: section.model.setCustomDay(section.model.shownYear, section.model.shownMonth, dayCell.day)
                }
            }
        }
    }

    Row {
        spacing: Units.px(6)
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Time")
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            color: Theme.secondary
        }
        TimeStepper {
            id: hour
            objectName: "hour"
            from: 0
            to: 23
            value: section.model.customHour
            Accessible.name: qsTr("Hour")
            onValueModified: section.model.setCustomTime(value, section.model.customMinute)
        }
        TimeStepper {
            id: minute
            objectName: "minute"
            from: 0
            to: 59
            value: section.model.customMinute
            Accessible.name: qsTr("Minute")
            textFromValue: (value, locale) => (value < 10 ? "0" : "") + value
            onValueModified: section.model.setCustomTime(section.model.customHour, value)
        }
    }

    Item {
        width: section.innerWidth
        height: confirm.implicitHeight
        Text {
            objectName: "customLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - confirm.width - Units.px(12)
            elide: Text.ElideRight
            text: section.model.customLabel
            textFormat: Text.PlainText
            font.pixelSize: Units.px(12)
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        AccentButton {
            id: confirm
            objectName: "confirm"
            anchors.right: parent.right
            text: section.model.confirmTitle
            isDefault: section.visible
            onClicked: section.model.confirmCustom()
        }
    }
}
