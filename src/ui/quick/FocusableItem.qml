import QtQuick
import Qt5Compat.GraphicalEffects
import Tavrin.Ui.Core

// A card or row that the keyboard reaches: Enter, Space, Select and the game pad's A button
// activate it, as do a click or a tap; while focused it shows the primary outline with a glow and
// brings itself into view in its scrolling view at `scrollAlignment`. Focus given by a press
// leaves the view where it is: the item stands under the pointer, and the press may begin a drag
// (of the list, or of the sheet it lies in) that must not find the list moved beneath it.
Item {
    id: root
    default property alias content: holder.data
    property real borderRadius: 12
    property real scrollAlignment: 0.5
    // Whether a long press means something here; without it a long press is a tap.
    property bool longPressEnabled: false
    readonly property bool focused: activeFocus
    property bool _pressing: false
    signal tapped()
    signal longPressed()

    activeFocusOnTab: true
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Keys.onPressed: function(event) {
        switch (event.key) {
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
        case Qt.Key_Select:
            event.accepted = true
            root.tapped()
            break
        }
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            return
        glow.active = true
        if (_pressing)
            return
        Qt.callLater(function() {
            if (root.visible && root.activeFocus)
                FocusNavigator.scrollIntoView(root, root.scrollAlignment)
        })
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        pressAndHoldInterval: 500
        // A click moves the keyboard's focus here too, as it does on the toolkit's buttons: the
        // arrows then go on from what was clicked.
        onPressed: {
            root._pressing = true
            root.forceActiveFocus(Qt.MouseFocusReason)
            root._pressing = false
        }
        onClicked: root.tapped()
        onPressAndHold: function(mouse) {
            if (root.longPressEnabled)
                root.longPressed()
            else
                root.tapped()
        }
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    // The press, clipped to the corners.
    Rectangle {
        anchors.fill: parent
        radius: root.borderRadius
        color: AppTheme.onSurface
        opacity: mouse.pressed ? 0.12 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }

    // Made the first time the card takes the focus, as most cards of a long list never do; it
    // fades in and out as before.
    Loader {
        id: glow
        anchors.fill: parent
        z: -1
        active: false
        sourceComponent: RectangularGlow {
            objectName: "glow"
            glowRadius: 12
            spread: 0.1
            cornerRadius: root.borderRadius + glowRadius
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
            opacity: 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
            Component.onCompleted: opacity = Qt.binding(function() { return root.activeFocus ? 1 : 0 })
        }
    }
    Rectangle {
        objectName: "focusOutline"
        anchors.fill: parent
        radius: root.borderRadius
        color: "transparent"
        border.width: 2.5
        border.color: root.activeFocus ? AppTheme.primary : "transparent"
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }

}
