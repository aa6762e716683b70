import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui
import Tavrin.App
import Tavrin.Settings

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
    Component.onCompleted: {
        AppFrame.defersThemeChange = true
        _tipFont()
    }
    // The hover tips share one tool tip in the window's overlay, outside this frame: it gets the
    // language's font here.
    function _tipFont() {
        if (app.ToolTip.toolTip)
            app.ToolTip.toolTip.font.family = AppTheme.fontFamily
    }
    Connections {
        target: AppTheme
        function onFontFamilyChanged() { app._tipFont() }
    }

    // The frame's own look (page colour and pages) lives in `look`, so that the snapshot of the
    // old look can lie over it without taking itself in.
    contentItem: Item {
        Item {
            id: look
            anchors.fill: parent
            Rectangle {
                anchors.fill: parent
                color: AppTheme.pageBackground
            }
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
            // The parental PIN, asked for by any page.
            PinDialog {}
        }

        // The theme change: a still picture of the whole old look, faded out over the new one.
        // The new theme is committed only once the picture has been taken; a window that draws no frame
        // (hidden, minimised) gets the new theme at once, without the fade.
        ShaderEffectSource {
            id: previousLook
            objectName: "themeFade"
            anchors.fill: parent
            sourceItem: look
            live: false
            visible: false
            property bool waitingForPicture: false
            NumberAnimation on opacity {
                id: fade
                running: false
                from: 1
                to: 0
                duration: AppFrame.themeFadeMs
                easing.type: Easing.InOutQuad
                onFinished: previousLook.visible = false
            }
            function commit() {
                if (!waitingForPicture)
                    return
                waitingForPicture = false
                noFrame.stop()
                AppFrame.commitTheme()
            }
        }
        Timer {
            id: noFrame
            interval: AppFrame.themeFadeMs
            onTriggered: {
                previousLook.visible = false
                previousLook.commit()
            }
        }
        Connections {
            target: AppFrame
            function onAboutToChangeTheme() {
                const w = app.Window.window
                // A change during a fade starts from what is shown now.
                fade.stop()
                if (!w || !w.visible || !look.visible) {
                    previousLook.visible = false
                    previousLook.waitingForPicture = true
                    previousLook.commit()
                    return
                }
                previousLook.opacity = 1
                previousLook.visible = true
                previousLook.scheduleUpdate()
                previousLook.waitingForPicture = true
                noFrame.restart()
                w.update()
            }
            function onDarkChanged() {
                if (previousLook.visible)
                    fade.restart()
            }
        }
        Connections {
            target: app.Window.window
            // Emitted on this thread right before the frame's synchronisation, which takes the
            // picture; the commit runs after it. (A frame already on its way when the change came
            // was synchronised earlier, so its completion cannot tell that the picture exists.)
            function onAfterAnimating() {
                if (previousLook.waitingForPicture)
                    Qt.callLater(previousLook.commit)
            }
        }
    }
}
