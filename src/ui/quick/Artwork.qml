import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// A picture from the provider over a placeholder that needs no network: the title's initials on
// the title's colour, or the icon when the title gives no initials. Only http and https
// addresses are loaded (through the artwork cache); the placeholder stands while the picture
// loads and when it cannot be loaded. The provider rounds the picture's corners as it decodes
// it, so no tile needs a mask layer of its own.
Item {
    id: root
    property string url
    property string title
    property string placeholderIcon: "image"
    property int fit: Image.PreserveAspectCrop
    property real borderRadius: 12
    readonly property bool loaded: picture.status === Image.Ready

    component Placeholder: Rectangle {
        property string title
        property string icon
        readonly property string initials: ArtworkRules.initials(title)
        color: ArtworkRules.tint(title, AppTheme.surfaceContainerHighest)
        Label {
            objectName: "initials"
            // A stand-in for the picture; the title itself is shown beside it.
            property bool decorative: true
            anchors.centerIn: parent
            visible: parent.initials.length > 0
            text: parent.initials
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            font.letterSpacing: 1
            color: Qt.rgba(1, 1, 1, 0.38)
        }
        Icon {
            objectName: "placeholderIcon"
            property bool decorative: true
            anchors.centerIn: parent
            visible: parent.initials.length === 0
            name: parent.icon
            size: 28
            color: Qt.rgba(1, 1, 1, 0.24)
        }
    }

    Placeholder {
        objectName: "placeholder"
        anchors.fill: parent
        radius: root.borderRadius
        title: root.title
        icon: root.placeholderIcon
        visible: !root.loaded
    }
    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: root.borderRadius > 0
            ? ArtworkRules.roundedSource(root.url, Math.round(root.borderRadius * Screen.devicePixelRatio),
                                         root.fit === Image.PreserveAspectCrop)
            : ArtworkRules.source(root.url)
        asynchronous: true
        cache: true
        fillMode: root.fit
        sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
        visible: status === Image.Ready
    }
}
