import QtQuick
import Tavrin.Ui.Core

// A card or row that the keyboard reaches: Enter, Space, Select and the game pad's A button
// activate it, as do a click or a tap; reached by the keys it shows the primary outline with a
// glow, and when it gains the focus it brings itself into view in its scrolling view at
// `scrollAlignment`. Focus given by a press leaves the view where it is until the click ends: the
// press may begin a drag (of the list, or of the sheet it lies in) that must not find the list
// moved beneath it. A click that ends on the item brings it into view, half shown as it may be.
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

    function _bringIntoView() {
        Qt.callLater(function() {
            if (root.visible && root.activeFocus)
                FocusNavigator.scrollIntoView(root, root.scrollAlignment)
        })
    }
    onActiveFocusChanged: {
        if (activeFocus && !_pressing)
            _bringIntoView()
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
        onClicked: {
            // Before the tap's action, which may open a page over this one.
            FocusNavigator.scrollIntoView(root, root.scrollAlignment)
            root.tapped()
        }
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

    FocusOutline {
        lit: root.activeFocus
        cornerRadius: root.borderRadius
        glow: true
    }
}
