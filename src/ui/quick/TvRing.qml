import QtQuick
import Tavrin.Ui.Core

// An outline around a control that takes the focus itself (a button, a selector); lit while
// something inside has the focus and the keys drive the window. The ring never takes the focus.
Item {
    id: root
    default property alias content: holder.data
    property real radius: 12
    property color color: AppTheme.primary
    readonly property bool lit: holder.activeFocusInside

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    FocusScope {
        id: holder
        anchors.fill: parent
        readonly property bool activeFocusInside: activeFocus
    }
    FocusOutline {
        lit: root.lit
        outset: 3
        cornerRadius: root.radius
        color: root.color
    }
}
