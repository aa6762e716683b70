import QtQuick
import Tavrin.Ui.Core

// The filled look of every text field: a rounded box a step above the surface it stands on,
// its edge red while the field has a fault.
Rectangle {
    property bool faulty: false
    implicitHeight: 48
    radius: 12
    color: AppTheme.surfaceContainerHighest
    border.width: 1
    border.color: faulty ? AppTheme.error : AppTheme.outlineVariant
}
