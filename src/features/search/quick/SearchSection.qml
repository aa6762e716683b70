import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Downloads

// One lane's part of the search page: its status (opening with the catalogue's progress,
// waiting, or a compact failure), its header with the number of results, and one row per
// result. A lane with no status and no result shows nothing, not even its title.
Column {
    id: section
    // The lane's entry of SearchScreenState.sections.
    property var info
    // The page's SearchScreenState.
    property var screen
    readonly property bool live: !!info && info.kind === "live"
    readonly property string status: info ? info.status : ""

    visible: !!info && info.visible
    spacing: 4

    Row {
        objectName: "sectionStatus"
        visible: section.status === "opening" || section.status === "waiting"
        spacing: 10
        topPadding: 8
        bottomPadding: 8
        ProgressRing {
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            fraction: section.info ? section.info.fraction : undefined
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: section.info ? section.info.statusText : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 14
            color: AppTheme.onSurfaceVariant
        }
    }
    FailureView {
        objectName: "sectionFailure"
        width: section.width
        visible: section.status === "failed"
        compact: true
        failure: visible ? section.info.failure : undefined
        onRetry: section.screen._retry()
    }
    Label {
        objectName: "sectionHeader_" + (section.info ? section.info.kind : "")
        width: section.width
        topPadding: 12
        bottomPadding: 4
        text: section.info ? section.info.header : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: AppTheme.onSurface
    }
    Repeater {
        id: rows
        model: section.info ? section.info.lane : null
        delegate: FocusableItem {
            id: result
            required property var model
            required property int index
            objectName: "result_" + section.info.kind + "_" + index
            width: section.width
            height: 58
            scrollAlignment: 0.5
            Accessible.role: Accessible.Button
            Accessible.name: model.name
            onTapped: section.screen.openResult(section.info.kind, index)

            Artwork {
                id: picture
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: section.live ? 56 : 38
                height: 46
                url: result.model.picture
                title: result.model.name
                placeholderIcon: section.live ? "tv" : "movie"
                fit: section.live ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                borderRadius: 6
            }
            Label {
                anchors.left: picture.right
                anchors.leftMargin: 14
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: result.model.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: AppTheme.onSurface
            }
        }
    }
}
