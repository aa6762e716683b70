import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Downloads

// The downloads of the active profile, newest first: the bytes on disk, then one row per
// download that the session does not hide. Also reached from the failure page to watch offline.
FocusScope {
    id: page
    objectName: "downloadsPage"
    property bool navigationScope: true
    // The app bar's back button: only as a page of its own, not as a tab of the home shell.
    property bool showBack: navigationScope
    readonly property var downloads: DownloadsPages.screen(page)
    readonly property bool empty: !downloads || downloads.empty

    Connections {
        target: page.downloads
        function onPlayRequested() {
            Navigation.push("qrc:/Tavrin/Player/PlayerScreen.qml", {request: page.downloads.playRequest()})
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Item {
        id: bar
        objectName: "downloadsBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Row {
            anchors.left: parent.left
            // Without the back button the title lines up with the other tabs' titles.
            anchors.leftMargin: back.visible ? 8 : 16
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconButton {
                id: back
                objectName: "backButton"
                visible: page.showBack
                tooltip: AppText.t("common.back")
                contentItem: Icon {
                    name: "arrow_back"
                    size: 24
                    color: AppTheme.onSurface
                    // The arrow points back, to the right in right-to-left languages.
                    transform: Scale { origin.x: 12; xScale: AppText.rightToLeft ? -1 : 1 }
                }
                onClicked: Navigation.pop()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Label {
                objectName: "downloadsTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: AppText.t("downloads.title")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 22
                color: AppTheme.onSurface
            }
        }
    }

    EmptyView {
        objectName: "downloadsEmpty"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.empty
        message: AppText.t("downloads.empty")
        icon: "download"
    }

    Flickable {
        id: flick
        objectName: "downloadsList"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !page.empty
        clip: true
        contentHeight: column.height
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            width: flick.width - 32
            spacing: 4

            Column {
                objectName: "downloadsHeader"
                width: parent.width
                spacing: 4
                bottomPadding: 8
                Label {
                    objectName: "downloadsUsed"
                    width: parent.width
                    text: page.downloads ? page.downloads.header : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppTheme.onSurface
                }
                Label {
                    width: parent.width
                    text: AppText.t("downloads.note")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: AppTheme.onSurfaceVariant
                }
            }
            Repeater {
                id: rows
                model: page.downloads
                delegate: DownloadRow {
                    required property var model
                    required property int index
                    width: column.width
                    screen: page.downloads
                    rowIndex: index
                    title: model.title
                    subtitle: model.subtitle
                    artwork: model.artwork
                    entryState: model.state
                    status: model.status
                    fraction: model.fraction
                    failed: model.failed
                    actionIcon: model.actionIcon
                    actionTooltip: model.actionTooltip
                }
            }
            // Room below the last row.
            Item { width: 1; height: 32 }
        }
    }

    // The first row (or the back button) takes the focus when the page opens; as a tab of the
    // home shell the focus stays on the rail that chose it.
    Component.onCompleted: Qt.callLater(function() {
        if (!page.navigationScope)
            return
        const first = rows.count > 0 ? rows.itemAt(0) : null
        if (first)
            first.focusRow()
        else if (back.visible)
            back.forceActiveFocus(Qt.OtherFocusReason)
    })
}
