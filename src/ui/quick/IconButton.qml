import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// An icon button; reached with the keyboard it shows the theme's focus outline, under the mouse
// pointer or after a click it shows none.
ToolButton {
    id: control
    property string tooltip

    display: AbstractButton.IconOnly
    ToolTip.text: tooltip
    ToolTip.visible: tooltip.length > 0 && hovered
    Accessible.name: tooltip

    FocusOutline {
        lit: control.visualFocus
        cornerRadius: Math.min(control.width, control.height) / 2
        color: AppTheme.focusOutline
        fades: false
    }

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
