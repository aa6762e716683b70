import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// A button of the player's overlay: an icon in a white focus ring. Enter and Select press it; Space
// is left to the overlay, where it always plays or pauses.
Item {
    id: root
    property string iconName
    property string tooltip
    property real iconSize: 24
    // The centre transport's look: a faint white disc behind the icon.
    property bool filled: false
    property bool highlighted: false
    property color iconColor: "white"
    // The overlay withholds tooltips while it is hidden or a menu is open.
    property bool tooltipAllowed: true
    signal clicked()

    implicitWidth: iconSize + (filled ? 20 : 16)
    implicitHeight: implicitWidth
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

    Keys.onPressed: function(event) {
        switch (event.key) {
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Select:
            if (!event.isAutoRepeat)
                root.clicked()
            event.accepted = true
            break
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, root.highlighted ? 0.3 : mouse.pressed ? 0.24 : root.filled ? 0.12 : mouse.containsMouse ? 0.1 : 0)
    }
    Icon {
        anchors.centerIn: parent
        name: root.iconName
        size: root.iconSize
        color: root.iconColor
    }
    FocusOutline {
        lit: root.activeFocus
        outset: 3
        cornerRadius: root.width / 2
        color: "white"
    }
    // A press answers the tooltip's question: it stays away until the pointer leaves.
    property bool _pressedSinceEntered: false
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
        onPressed: root._pressedSinceEntered = true
        onContainsMouseChanged: if (!containsMouse) root._pressedSinceEntered = false
    }
    ToolTip.text: root.tooltip
    ToolTip.visible: root.tooltip.length > 0 && mouse.containsMouse && root.enabled && root.tooltipAllowed && !root._pressedSinceEntered
    ToolTip.delay: 500
}
