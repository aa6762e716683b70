import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui

// A modal sheet rising from the bottom of the window, at most `maxFraction` of its height; Escape,
// a click outside or Back dismisses it. A sheet of a set height (`heightFraction`) below its
// most opens at that height and can be dragged by its handle up to `maxFraction` and back.
Popup {
    id: root
    font.family: AppTheme.fontFamily
    property real maxFraction: 0.85
    // The height it takes when its content does not set one (a fraction of the window).
    property real heightFraction: 0
    // The fraction of the window it takes now, between heightFraction and maxFraction.
    property real extent: heightFraction
    readonly property bool draggable: heightFraction > 0 && maxFraction > heightFraction
    readonly property bool expanded: !draggable || extent >= maxFraction - 0.001
    default property alias content: holder.data

    // Where a drag started, and the drag's vertical travel since then (up is negative).
    property real _dragStart: extent
    function beginDrag() { _dragStart = extent; grow.stop() }
    function dragBy(dy) {
        if (draggable && _available > 0)
            extent = Math.max(heightFraction, Math.min(maxFraction, _dragStart - dy / _available))
    }
    // Up to its most, eased.
    function expand() {
        if (!expanded) {
            grow.to = maxFraction
            grow.restart()
        }
    }
    NumberAnimation {
        id: grow
        target: root
        property: "extent"
        duration: 180
        easing.type: Easing.OutCubic
    }
    onAboutToShow: { grow.stop(); extent = heightFraction }

    parent: Overlay.overlay
    // The overlay lies outside the app's frame: its look is set here again.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.surfaceContainerLow
    Material.foreground: AppTheme.onSurface
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    readonly property real _available: parent ? parent.height : 0
    width: parent ? Math.min(parent.width, 760) : 0
    x: parent ? (parent.width - width) / 2 : 0
    height: Math.min(_available * maxFraction,
                     heightFraction > 0 ? _available * extent : holder.implicitHeight + topPadding + bottomPadding)
    y: _available - height
    padding: 0
    topPadding: 12

    // The page below darkens the same in both brightnesses.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    background: Rectangle {
        color: AppTheme.surfaceContainerLow
        radius: 24
        // Square corners at the bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 8
            width: 32
            height: 4
            radius: 2
            color: AppTheme.onSurfaceVariant
            opacity: 0.4
        }
        // The handle's grip: the strip along the top edge.
        Item {
            objectName: "sheetHandle"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            height: 28
            DragHandler {
                target: null
                enabled: root.draggable
                xAxis.enabled: false
                onActiveChanged: if (active) root.beginDrag()
                onTranslationChanged: if (active) root.dragBy(translation.y)
            }
        }
    }
    // It stands at once (the style's scale and fade would leave it half drawn in pictures).
    enter: Transition {}
    exit: Transition {}

    contentItem: FocusScope {
        id: holder
        focus: true
        // The popup keeps the keys from the window: arrows its controls leave unhandled move the
        // focus within the sheet here.
        Keys.onPressed: function(event) {
            const directions = {}
            directions[Qt.Key_Left] = FocusNavigator.Left
            directions[Qt.Key_Right] = FocusNavigator.Right
            directions[Qt.Key_Up] = FocusNavigator.Up
            directions[Qt.Key_Down] = FocusNavigator.Down
            const direction = directions[event.key]
            if (direction !== undefined && (event.modifiers & ~Qt.KeypadModifier) === 0)
                event.accepted = FocusNavigator.move(holder.Window.activeFocusItem, direction)
        }
        // The overlay stands outside the page's tree: the direction is set here again.
        LayoutMirroring.enabled: AppText.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
