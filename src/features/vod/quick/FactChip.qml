import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// One short fact under the title: small muted text on a lightly tinted background.
Rectangle {
    id: chip
    property string text

    radius: 8
    color: Qt.rgba(AppTheme.onSurface.r, AppTheme.onSurface.g, AppTheme.onSurface.b, 0.08)
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8

    Label {
        id: label
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 13
        color: AppTheme.onSurfaceVariant
    }
}
