import QtQuick
import Tavrin.Ui.Core

// An outline around a control that takes the focus itself (a button, a selector); lit while
// something inside has the focus. The ring never takes the focus.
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
    Rectangle {
        objectName: "focusOutline"
        anchors.fill: parent
        anchors.margins: -3
        radius: root.radius + 3
        color: "transparent"
        border.width: 2.5
        border.color: root.lit ? root.color : "transparent"
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }
}
