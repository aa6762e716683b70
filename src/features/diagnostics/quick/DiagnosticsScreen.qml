import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Home
import Tavrin.Diagnostics

// The in-memory log, newest first: a row copies its entry, the bar copies all (oldest first) or
// clears the log.
Item {
    id: page
    objectName: "diagnosticsPage"
    property bool navigationScope: true
    readonly property var state: DiagnosticsPages.screen(page)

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
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: AppText.t("diagnostics.title")
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 22
            color: AppTheme.onSurface
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            IconButton {
                objectName: "copyAllButton"
                tooltip: AppText.t("diagnostics.copyAll")
                contentItem: Icon { name: "content_copy"; size: 22; color: AppTheme.onSurface }
                onClicked: snack.show(AppText.t(page.state.copyAll()))
            }
            IconButton {
                objectName: "clearButton"
                tooltip: AppText.t("common.clear")
                contentItem: Icon { name: "delete_sweep"; size: 22; color: AppTheme.onSurface }
                onClicked: page.state.clear()
            }
        }
    }

    Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        visible: page.state !== null && page.state.empty
        text: AppText.t("diagnostics.empty")
        textFormat: Text.PlainText
        color: AppTheme.onSurfaceVariant
        font.pixelSize: 15
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        topMargin: 8
        bottomMargin: 8
        clip: true
        focus: true
        keyNavigationEnabled: true
        visible: page.state !== null && !page.state.empty
        model: page.state
        delegate: FocusableItem {
            id: row
            width: list.width
            height: texts.implicitHeight + 14
            borderRadius: 4
            focus: ListView.isCurrentItem
            Accessible.role: Accessible.Button
            Accessible.name: model.message
            onTapped: {
                list.currentIndex = index
                page.state.copyEntry(index)
            }
            Icon {
                id: levelIcon
                objectName: "entryLevel"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 9
                size: 18
                name: model.level === "debug" ? "radio_button_unchecked"
                    : model.level === "info" ? "info_outline"
                    : model.level === "warn" ? "warning_amber" : "error_outline"
                color: model.level === "debug" ? Qt.rgba(AppTheme.onSurfaceVariant.r, AppTheme.onSurfaceVariant.g, AppTheme.onSurfaceVariant.b, 0.5)
                     : model.level === "info" ? AppTheme.onSurfaceVariant
                     // Amber; a darker one on the light theme's pale surface, where the bright one fades.
                     : model.level === "warn" ? (AppTheme.dark ? "#FFB300" : "#A86B00") : AppTheme.error
            }
            Column {
                id: texts
                anchors.left: levelIcon.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 7
                Label {
                    objectName: "entryMessage"
                    width: parent.width
                    text: model.message
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    font.pixelSize: 13
                    color: AppTheme.onSurface
                }
                Label {
                    width: parent.width
                    text: model.detail
                    horizontalAlignment: Text.AlignLeft
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: AppTheme.onSurfaceVariant
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: AppTheme.outlineVariant
                opacity: 0.5
            }
        }
    }

    SnackBar { id: snack }
}
