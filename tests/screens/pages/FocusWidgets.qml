import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The remote-control building blocks: a field, a ring around a button, a row of tiles, the
// language button.
Item {
    id: page
    property bool navigationScope: true
    property var languageChoice

    Column {
        objectName: "column"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        spacing: 20
        TvField {
            objectName: "field"
            width: parent.width
            height: 48
            TextField { anchors.fill: parent; placeholderText: AppText.t("live.searchChannels"); placeholderTextColor: AppTheme.onSurfaceVariant }
        }
        TvRing {
            objectName: "ring"
            // Column places at x = 0; the anchor follows the reading direction.
            anchors.left: parent.left
            radius: 20
            LanguageButton { objectName: "languageButton"; choice: page.languageChoice }
        }
        Row {
            objectName: "tiles"
            anchors.left: parent.left
            spacing: 12
            Repeater {
                model: 3
                FocusableItem {
                    objectName: "tile" + index
                    width: 100
                    height: 64
                    Artwork { anchors.fill: parent; title: "Channel " + (index + 1) }
                }
            }
        }
    }
}
