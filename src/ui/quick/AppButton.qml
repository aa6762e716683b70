import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// A button with an optional icon of the icon font before its label. `highlighted` makes it
// filled, `flat` a text button, neither an outlined one.
Button {
    id: control
    property string iconName

    contentItem: Row {
        spacing: 8
        Icon {
            visible: control.iconName.length > 0
            name: control.iconName
            size: 18
            height: label.height
            color: label.color
        }
        Label {
            id: label
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: !control.enabled ? AppTheme.onSurfaceVariant
                 : control.highlighted ? AppTheme.onPrimary
                 : control.flat ? AppTheme.primary : AppTheme.onSurface
            verticalAlignment: Text.AlignVCenter
        }
    }
    Accessible.name: text

    // Qt's buttons take only Space; Enter and Select (the remote's OK, the game pad's A) too.
    Keys.onPressed: function(event) {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            event.accepted = true
            if (control.checkable)
                control.toggle()
            control.clicked()
        }
    }
}
