import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.App

// The root of the view tree and the application frame: the language's direction, font and
// locale, the theme in force (faded over 200 ms when it changes), and the one stack of pages
// with the page chosen by the session's phase at its root.
Control {
    id: app
    focus: true

    LayoutMirroring.enabled: AppFrame.rightToLeft
    LayoutMirroring.childrenInherit: true
    locale: AppFrame.locale
    font.family: AppFrame.fontFamily

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground
    Material.foreground: AppTheme.onSurface

    // The window is known only once the root stands in it.
    readonly property var _window: app.Window.window
    on_WindowChanged: if (_window) FocusNavigator.install(_window)
    // The page colour shown before a change of theme (not bound: it must keep the old one).
    property color _shownBackground
    Component.onCompleted: _shownBackground = AppTheme.pageBackground

    background: Rectangle { color: AppTheme.pageBackground }

    contentItem: Item {
        PageStack {
            id: pages
            objectName: "pages"
            anchors.fill: parent
            focus: true
            navigation: Navigation
            initialItem: SafeLoader {
                property bool navigationScope: true
                sourceComponent: Component { Root {} }
            }
        }

        // The theme change: the old page colour fades out over the new look.
        Rectangle {
            id: previousLook
            objectName: "themeFade"
            anchors.fill: parent
            visible: opacity > 0
            opacity: 0
            NumberAnimation on opacity {
                id: fade
                running: false
                from: 1
                to: 0
                duration: AppFrame.themeFadeMs
                easing.type: Easing.InOutQuad
            }
        }
        Connections {
            target: AppFrame
            function onDarkChanged() {
                previousLook.color = app._shownBackground
                app._shownBackground = AppTheme.pageBackground
                fade.restart()
            }
        }
    }
}
