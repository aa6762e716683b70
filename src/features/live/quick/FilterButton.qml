import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The app bar's filter button: a plain filter icon with no criteria set, else the other filter
// icon inside a badge with the count.
IconButton {
    id: root
    property int count: 0

    tooltip: AppText.t("filter.title")
    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        Icon {
            anchors.centerIn: parent
            name: root.count > 0 ? "filter_alt" : "filter_list"
            size: 24
            color: AppTheme.onSurface
        }
        Rectangle {
            objectName: "filterBadge"
            visible: root.count > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: -6
            anchors.rightMargin: -8
            width: Math.max(16, badgeText.implicitWidth + 8)
            height: 16
            radius: 8
            color: AppTheme.error
            Label {
                id: badgeText
                anchors.centerIn: parent
                text: root.count
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.DemiBold
                color: AppTheme.onError
            }
        }
    }
}
