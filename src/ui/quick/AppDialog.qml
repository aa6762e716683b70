import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tavrin.Ui.Core

// The one dialog of the app (PIN, viewer, confirmation, language): a rounded card in the
// theme's high surface colour over a dark scrim, its title wrapping at the reading start, and
// its buttons (put in `footer: DialogButtons { ... }`) at the end.
Dialog {
    id: dialog
    font.family: AppTheme.fontFamily
    // The overlay stands outside the app frame: the dialog takes the frame's look itself.
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.surfaceContainerHigh
    Material.foreground: AppTheme.onSurface

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: Math.min(400, parent ? parent.width - 32 : 400)
    padding: 24
    topPadding: 16
    bottomPadding: 8

    background: Rectangle {
        objectName: "dialogCard"
        radius: 28
        color: AppTheme.surfaceContainerHigh
    }
    header: Label {
        objectName: "dialogTitle"
        visible: text.length > 0
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        LayoutMirroring.enabled: AppText.rightToLeft
        horizontalAlignment: Text.AlignLeft
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        font.pixelSize: 22
        color: AppTheme.onSurface
    }
    // The page behind dims, darker in the dark theme so that it does not wash out.
    Overlay.modal: Rectangle {
        color: AppTheme.dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.32)
    }
}
