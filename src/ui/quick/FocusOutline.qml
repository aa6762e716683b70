import QtQuick
import Qt5Compat.GraphicalEffects
import Tavrin.Ui.Core

// The one focus outline of the app: an outline of the theme's width around its parent, lit while
// `lit` holds and the keys drive the window. A click leaves none behind, and neither does the
// focus a closing sheet hands back after one; the next key shows it. It stays in place when dark,
// so the layout never shifts, and fades in and out.
Item {
    id: root
    // What the outline tells: the item (or something inside it) has the focus.
    property bool lit: false
    // A text being edited is marked whatever drove the window there.
    property bool keyboardOnly: true
    property real cornerRadius: 12
    // Drawn this far outside the parent (on controls with a look of their own, such as a filled
    // button, where an outline on its edge would not stand out).
    property real outset: 0
    property color color: AppTheme.primary
    // The primary glow around cards and rows.
    property bool glow: false
    // Cards, rows and rings fade it in and out; buttons show it at once.
    property bool fades: true
    readonly property bool shown: lit && (!keyboardOnly || FocusNavigator.byKeys)

    anchors.fill: parent
    anchors.margins: -outset

    // Made the first time it lights, as most cards of a long list never do.
    property bool _glowMade: false
    onShownChanged: if (shown && glow) _glowMade = true
    Component.onCompleted: if (shown && glow) _glowMade = true
    Loader {
        anchors.fill: parent
        z: -1
        active: root._glowMade
        sourceComponent: RectangularGlow {
            objectName: "glow"
            glowRadius: 12
            spread: 0.1
            cornerRadius: root.cornerRadius + root.outset + glowRadius
            color: Qt.rgba(AppTheme.primary.r, AppTheme.primary.g, AppTheme.primary.b, 0.35)
            opacity: 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
            Component.onCompleted: opacity = Qt.binding(function() { return root.shown ? 1 : 0 })
        }
    }
    Rectangle {
        objectName: "focusOutline"
        anchors.fill: parent
        radius: root.cornerRadius + root.outset
        color: "transparent"
        border.width: AppTheme.focusOutlineWidth
        border.color: root.shown ? root.color : "transparent"
        visible: border.color.a > 0
        // Whether it is lit, whatever the fade.
        readonly property bool lit: root.shown
        Behavior on border.color {
            enabled: root.fades
            ColorAnimation { duration: 120 }
        }
    }
}
