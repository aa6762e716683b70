import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Downloads
import Tavrin.Vod

// The series page: the series as listed until its seasons arrive, then the details, the button
// for the next episode to watch and the episodes of the season shown, with chips to choose the
// season when there are two or more.
FocusScope {
    id: page
    objectName: "seriesDetailPage"
    property bool navigationScope: true
    // A Series in a QVariant.
    property var series
    readonly property var detail: VodDetailPages.series(series, page)

    Connections {
        target: page.detail
        function onPlayRequested() {
            Navigation.push("qrc:/Tavrin/Player/PlayerScreen.qml", {request: page.detail.playRequest()})
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    DetailLayout {
        id: frame
        anchors.fill: parent
        focus: true
        layout: page.detail
        episodeSection: !!page.detail && page.detail.hasEpisodeSection ? sectionComponent : null

        AppButton {
            id: nextUpButton
            objectName: "nextUpButton"
            visible: !!page.detail && page.detail.nextUpText.length > 0
            highlighted: true
            iconName: "play_arrow"
            text: page.detail ? page.detail.nextUpText : ""
            onClicked: page.detail.playNextUp()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
    }

    Component {
        id: sectionComponent
        Column {
            objectName: "episodeSection"
            padding: 16
            topPadding: 0
            spacing: 8

            Label {
                objectName: "noEpisodes"
                visible: page.detail.noEpisodes
                text: AppText.t("vod.noEpisodes")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 15
                color: AppTheme.onSurfaceVariant
            }
            Flickable {
                id: chipStrip
                objectName: "seasonChips"
                width: parent.width - 32
                height: chipRow.height + 8
                visible: chips.count > 0
                contentWidth: chipRow.width
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                // Right to left, the chips start at the right edge, and a strip wider than the
                // page opens at its start.
                readonly property bool rightToLeft: chipRow.effectiveLayoutDirection === Qt.RightToLeft
                onContentWidthChanged: if (rightToLeft) contentX = Math.max(0, contentWidth - width)
                Row {
                    id: chipRow
                    x: chipStrip.rightToLeft ? Math.max(0, chipStrip.width - width) : 0
                    y: 4
                    spacing: 8
                    Repeater {
                        id: chips
                        model: page.detail.seasonChips
                        delegate: Chip {
                            required property var modelData
                            required property int index
                            objectName: "seasonChip_" + index
                            text: modelData.label
                            checked: modelData.selected
                            onClicked: page.detail.chooseSeason(modelData.number)
                        }
                    }
                }
            }
            // The season's tiles, made as they scroll into the page's view: the list is as tall
            // as all its tiles (the page scrolls, not the list) and its display margins shrink
            // what it makes to the part the page shows, so that a season of hundreds opens at
            // once and loads only the thumbnails in view.
            ListView {
                id: episodes
                objectName: "episodeList"
                width: parent.width - 32
                height: contentHeight
                interactive: false
                spacing: 8
                cacheBuffer: 0
                model: page.detail.episodes
                keyNavigationEnabled: true
                activeFocusOnTab: true
                // Where the list stands in the page's content; read again whenever the page
                // scrolls or its content moves.
                readonly property real _top: {
                    const scroller = frame.scroller
                    scroller.contentY; scroller.contentHeight; episodes.height
                    return episodes.mapToItem(scroller.contentItem, 0, 0).y
                }
                readonly property real _shownFrom: Math.max(0, frame.scroller.contentY - _top)
                readonly property real _shownTo: Math.min(height, frame.scroller.contentY + frame.scroller.height - _top)
                displayMarginBeginning: -Math.round(_shownFrom)
                displayMarginEnd: -Math.round(height - Math.max(_shownTo, 0))
                delegate: EpisodeTile {
                    required property var model
                    required property int index
                    objectName: "episode_" + index
                    width: ListView.view.width
                    focus: ListView.isCurrentItem
                    label: model.label
                    title: model.title
                    plot: model.plot
                    image: model.image
                    progress: model.progress
                    download: model.hasDownload ? page.detail.downloadControlAt(index) : null
                    onTapped: {
                        episodes.currentIndex = index
                        page.detail.playEpisodeAt(index)
                    }
                }
            }
        }
    }

    Component.onCompleted: Qt.callLater(function() { frame.focusStart(nextUpButton) })
    // The next-up button stands once the seasons are in: it takes the focus from the back button
    // that held it meanwhile.
    Connections {
        target: nextUpButton
        function onVisibleChanged() {
            if (nextUpButton.visible && frame.backButton.activeFocus)
                nextUpButton.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
}
