import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Settings

// The licences: the application's name and legal text, then every notice and linked library
// with its licence text.
Item {
    id: page
    objectName: "licencePage"
    property bool navigationScope: true
    readonly property var entries: SettingsPages.licences()

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }
    Item {
        id: appBar
        width: parent.width
        height: 56
        IconButton {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("common.back")
            contentItem: Icon { name: AppText.rightToLeft ? "arrow_forward" : "arrow_back"; size: 24; color: AppTheme.onSurface }
            onClicked: Navigation.pop()
        }
        Label {
            objectName: "title"
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("settings.licences")
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: AppTheme.onSurface
        }
    }
    ListView {
        id: list
        objectName: "licenceList"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        keyNavigationEnabled: true
        model: page.entries
        header: Column {
            width: list.width
            padding: 16
            spacing: 6
            Label {
                objectName: "appName"
                width: parent.width - 32
                text: AppText.t("app.name") + " 1.4.0 (10)"
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: AppTheme.onSurface
            }
            Label {
                width: parent.width - 32
                text: AppText.t("settings.legalese")
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppTheme.onSurfaceVariant
            }
        }
        delegate: FocusableItem {
            id: entry
            width: list.width
            height: column.implicitHeight + 16
            borderRadius: 8
            focus: ListView.isCurrentItem
            property bool open: false
            onTapped: open = !open
            Column {
                id: column
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 6
                Label {
                    objectName: "licenceName"
                    width: parent.width
                    text: modelData.names
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Label {
                    width: parent.width
                    text: modelData.text
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: entry.open ? 100000 : 6
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.family: "monospace"
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
    }
}
