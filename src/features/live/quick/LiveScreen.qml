import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.State
import Tavrin.Live

// The live-TV tab: categories, search and filter around the channel list; a row plays its
// channel with the visible list for switching, its heart marks a favourite, its guide button
// opens the channel's guide.
FocusScope {
    id: page
    objectName: "livePage"
    property bool navigationScope: true
    readonly property var live: LivePages.screen(page)

    function _play() {
        Navigation.push("qrc:/Tavrin/Player/PlayerScreen.qml", {request: page.live.playRequest()})
    }
    function openGuide(row) {
        guideSheet.openWith(page.live.openGuide(row))
    }

    Connections {
        target: page.live
        function onPlayRequested() { page._play() }
    }

    BrowseFrame {
        id: frame
        anchors.fill: parent
        focus: true
        title: AppText.t("home.liveTv")
        hint: AppText.t("live.searchChannels")
        browse: page.live
        onFilterPressed: filterSheet.openWith(page.live.openFilter())
        onRefreshPressed: page.live.refreshLater()

        LoadableView {
            objectName: "channelsView"
            anchors.fill: parent
            loadable: page.live ? page.live.channelsLoad : null
            progress: page.live ? page.live.progress : null
            caption: AppText.t("live.loadingChannels")
            content: Component {
                Item {
                    ListView {
                        id: list
                        objectName: "channelList"
                        anchors.fill: parent
                        anchors.margins: 8
                        visible: count > 0
                        clip: true
                        model: page.live.channels
                        reuseItems: true
                        keyNavigationEnabled: true
                        activeFocusOnTab: true
                        boundsBehavior: Flickable.DragOverBounds
                        ScrollBar.vertical: ScrollBar {}
                        // Pulling the list down refreshes.
                        onDragEnded: if (verticalOvershoot < -72) page.live.refreshLater()
                        ArrivingRows {
                            id: arrival
                            view: list
                        }
                        Keys.onDownPressed: function(event) {
                            arrival.bringUpTo(currentIndex + 1)
                            event.accepted = false
                        }
                        Component.onCompleted: Qt.callLater(frame.takeFocusIfIdle, list)

                        delegate: ChannelRow {
                            id: row
                            required property var model
                            required property int index
                            width: ListView.view.width
                            objectName: "channel_" + model.streamId
                            number: model.number
                            name: model.name
                            logo: model.logo
                            archive: model.archive
                            favourite: model.favourite
                            hasNow: model.hasNow
                            nowTitle: model.hasNow ? model.nowTitle : ""
                            nowProgress: model.hasNow ? model.nowProgress : 0
                            onTapped: {
                                ListView.view.currentIndex = index
                                page.live.playRow(index)
                            }
                            onFavouriteToggled: page.live.toggleFavourite(index)
                            onGuideRequested: page.openGuide(index)
                            // Only rows that are built ask for their channel's guide.
                            Component.onCompleted: page.live.rowShown(index)
                            ListView.onReused: page.live.rowShown(index)
                        }
                    }
                    EmptyView {
                        objectName: "channelsEmpty"
                        anchors.fill: parent
                        visible: list.count === 0
                        message: page.live.emptyText
                        icon: page.live.emptyIcon
                    }
                }
            }
        }
    }

    // While the first list loads, one row is made out of sight, so that the list's first rows do
    // not also pay for the first row of the window.
    WarmUp {
        active: page.live !== null && page.live.channelsLoad.loading && !page.live.channelsLoad.hasValue
        delegate: ChannelRow {
            width: 640
            number: "1"
            name: "Aa"
            archive: true
            hasNow: true
            nowTitle: "Aa"
            nowProgress: 0.5
            activeFocusOnTab: false
            Accessible.ignored: true
        }
    }

    FilterSheet {
        id: filterSheet
    }
    ChannelGuideSheet {
        id: guideSheet
        onClosed: page.live.closeGuide()
    }
}
