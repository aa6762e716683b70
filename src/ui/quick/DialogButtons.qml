import QtQuick
import Tavrin.Ui.Core

// The buttons of a dialog: the first one given stands at the end of the row (the main action),
// the others before it, wrapping when narrow.
Flow {
    LayoutMirroring.enabled: AppText.rightToLeft
    LayoutMirroring.childrenInherit: true
    padding: 16
    spacing: 8
    layoutDirection: Qt.RightToLeft
}
