import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui

// A modal sheet rising from the bottom of the window, at most `maxFraction` of its height; Escape,
// a click outside or Back dismisses it.
Popup {
    id: root
    font.family: AppTheme.fontFamily
    property real maxFraction: 0.85
    // The height it takes when its content does not set one (a fraction of the window).
    property real heightFraction: 0
    default property alias content: holder.data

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
                     heightFraction > 0 ? _available * heightFraction : holder.implicitHeight + topPadding + bottomPadding)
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
    }
    // It stands at once (the style's scale and fade would leave it half drawn in pictures).
    enter: Transition {}
    exit: Transition {}

    contentItem: FocusScope {
        id: holder
        focus: true
        // The overlay stands outside the page's tree: the direction is set here again.
        LayoutMirroring.enabled: AppText.rightToLeft
        LayoutMirroring.childrenInherit: true
        implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
    }
}
