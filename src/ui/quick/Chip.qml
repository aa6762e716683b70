import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// A chip: a short label in a rounded outline, tinted when checked (a filter chosen, the season
// shown). Enter and Select press it too, as Space does.
AbstractButton {
    id: chip
    font.pixelSize: 13
    implicitHeight: 36
    implicitWidth: label.implicitWidth + 28
    Accessible.role: checkable ? Accessible.CheckBox : Accessible.Button
    Accessible.name: text
    background: Rectangle {
        radius: 8
        color: chip.checked ? AppTheme.secondaryContainer : "transparent"
        border.width: 1
        border.color: AppTheme.outlineVariant
        FocusOutline {
            lit: chip.visualFocus
            cornerRadius: 8
        }
    }
    contentItem: Label {
        id: label
        text: chip.text
        textFormat: Text.PlainText
        font: chip.font
        color: chip.checked ? AppTheme.onSecondaryContainer : AppTheme.onSurface
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
    }

    Keys.onPressed: function(event) {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (chip.checkable) {
                chip.toggle()
                chip.toggled()
            }
            chip.clicked()
        }
    }
}
