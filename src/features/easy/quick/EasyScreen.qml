import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Home
import Tavrin.Easy

// The easy interface: a search box with the settings button and one grid of large tiles. A
// channel tile plays at once; anything else opens where the viewer left it.
Item {
    id: page
    objectName: "easyPage"
    property bool navigationScope: true
    readonly property var state: EasyPages.screen(page, Navigation)
    readonly property bool compact: WidthClass.of(width) === WidthClass.compact

    Connections {
        target: page.state
        function onMessage(text) { snack.show(text) }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    Row {
        id: top
        x: 16
        y: 12
        width: parent.width - 32
        height: 56
        spacing: 8
        TvField {
            id: searchField
            objectName: "searchField"
            width: parent.width - settingsButton.width - 8
            height: 52
            focus: true
            TextField {
                anchors.fill: parent
                placeholderText: page.state && page.state.hasVod ? AppText.t("home.searchEverything")
                                                                 : AppText.t("live.searchChannels")
                placeholderTextColor: AppTheme.onSurfaceVariant
                // The icon stands at the start edge, whichever side that is.
                leftPadding: AppText.rightToLeft ? 12 : 44
                rightPadding: AppText.rightToLeft ? 44 : 12
                font.pixelSize: 17
                background: Rectangle {
                    radius: 12
                    color: AppTheme.surfaceContainerHigh
                }
                onTextChanged: page.state.query(text)
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 26
                    color: AppTheme.onSurfaceVariant
                }
            }
        }
        IconButton {
            id: settingsButton
            objectName: "settingsButton"
            anchors.verticalCenter: parent.verticalCenter
            tooltip: AppText.t("home.settings")
            contentItem: Icon { name: "settings"; size: 28; color: AppTheme.onSurfaceVariant }
            onClicked: page.state.openSettings()
        }
    }

    ProgressBar {
        objectName: "vodProgress"
        anchors.top: top.bottom
        anchors.topMargin: 4
        x: 16
        width: parent.width - 32
        height: 2
        indeterminate: true
        visible: page.state !== null && page.state.vodLoading
    }

    LoadableView {
        id: view
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        loadable: page.state ? page.state.channels : null
        progress: page.state ? page.state.progress : null
        caption: AppText.t("live.loadingChannels")
        content: Component {
            Item {
                GridView {
                    id: grid
                    objectName: "tileGrid"
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    visible: count > 0
                    clip: true
                    readonly property real maxColumn: page.compact ? 190 : 260
                    readonly property int columns: Math.max(1, Math.ceil((width + 12) / (maxColumn + 12)))
                    cellWidth: width / columns
                    cellHeight: (cellWidth - 12) / 1.15 + 12
                    keyNavigationEnabled: true
                    model: page.state ? page.state.tiles : null
                    delegate: FocusableItem {
                        width: grid.cellWidth - 12
                        height: grid.cellHeight - 12
                        focus: GridView.isCurrentItem
                        borderRadius: 12
                        Accessible.role: Accessible.Button
                        Accessible.name: model.title
                        onTapped: {
                            grid.currentIndex = index
                            page.state.openTile(index)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: AppTheme.surfaceContainer
                        }
                        Artwork {
                            id: picture
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 8
                            height: parent.height - tileTitle.height - 24
                            url: model.poster || ""
                            title: model.title
                            fit: Image.PreserveAspectFit
                            placeholderIcon: model.kind === "live" ? "live_tv" : model.kind === "series" ? "video_library" : "movie"
                        }
                        Label {
                            id: tileTitle
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.margins: 8
                            text: model.title
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppTheme.onSurface
                        }
                    }
                }
                LoadingView {
                    objectName: "vodLoading"
                    anchors.fill: parent
                    visible: grid.count === 0 && page.state !== null && page.state.vodLoading
                    message: AppText.t("common.loading")
                }
                EmptyView {
                    objectName: "emptyView"
                    anchors.fill: parent
                    visible: grid.count === 0 && page.state !== null && !page.state.vodLoading
                    icon: page.state && page.state.searching ? "search_off" : "tv_off"
                    message: page.state && page.state.searching
                             ? AppText.t("common.noResults", { query: page.state.search })
                             : AppText.t("live.noChannelsInCategory")
                }
            }
        }
    }

    SnackBar { id: snack }
}
