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

    Component.onCompleted: {
        FocusNavigator.install(app.Window.window)
        AppFrame.defersThemeChange = true
    }
    // Frames seen since the old look was asked for; the first one draws it.
    property int _framesSinceSnapshot: 0
    function _commitTheme() {
        if (++app._framesSinceSnapshot < 2) {
            app.Window.window.update()
            return
        }
        app.Window.window.afterAnimating.disconnect(app._commitTheme)
        AppFrame.commitTheme()
    }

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

        // The theme change: the old look, frozen, fades out over the new one.
        ShaderEffectSource {
            id: previousLook
            anchors.fill: parent
            sourceItem: pages
            live: false
            visible: false
            opacity: 0
            NumberAnimation on opacity {
                id: fade
                running: false
                from: 1
                to: 0
                duration: AppFrame.themeFadeMs
                onFinished: previousLook.visible = false
            }
        }
        Connections {
            target: AppFrame
            function onAboutToChangeTheme() {
                previousLook.scheduleUpdate()
                previousLook.visible = true
                previousLook.opacity = 1
                // The new theme takes effect once the old look has been kept.
                app._framesSinceSnapshot = 0
                app.Window.window.afterAnimating.connect(app._commitTheme)
                app.Window.window.update()
            }
            function onDarkChanged() {
                fade.restart()
            }
        }
    }
}
