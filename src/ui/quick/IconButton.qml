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

    Rectangle {
        objectName: "focusOutline"
        anchors.fill: parent
        radius: Math.min(width, height) / 2
        color: "transparent"
        border.width: AppTheme.focusOutlineWidth
        border.color: AppTheme.focusOutline
        visible: control.visualFocus
    }
}
