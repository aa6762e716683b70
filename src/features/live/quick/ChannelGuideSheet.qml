import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The full guide of one channel in a sheet over the live list: day headers, the programme on
// air marked and scrolled to, past programmes dimmed, replayable ones with their catch-up button.
// It opens at three quarters of the window and grows to its most by the handle, and by the
// programme list, which moves the sheet before it scrolls: dragged or turned with the wheel, or
// by arrow down within it.
BottomSheet {
    id: root
    objectName: "guideSheet"
    // A ChannelGuideSheetState, from the live screen's openGuide().
    property var guide: null

    heightFraction: 0.75
    maxFraction: 0.95

    function openWith(state) {
        root.guide = state
        if (state)
            root.open()
    }
    onClosed: root.guide = null

    Connections {
        target: root.guide
        function onCloseRequested() { root.close() }
    }

    Item {
        id: content
        objectName: "guideContent"
        width: parent.width
        height: parent.height
        implicitHeight: root._available * root.heightFraction
        readonly property var guide: root.guide

        Item {
            id: header
            objectName: "guideHeader"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 20
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: Math.max(names.implicitHeight, watchLive.implicitHeight)
            Column {
                id: names
                anchors.left: parent.left
                anchors.right: watchLive.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    objectName: "guideChannelName"
                    width: parent.width
                    text: content.guide ? content.guide.channelName : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 20
                    color: AppTheme.onSurface
                }
                Label {
                    width: parent.width
                    text: AppText.t("live.guide")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: AppTheme.onSurfaceVariant
                }
            }
            AppButton {
                id: watchLive
                objectName: "watchLive"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                highlighted: true
                iconName: "play_arrow"
                text: AppText.t("live.watchLive")
                focus: true
                onClicked: if (content.guide) content.guide.watchLive()
            }
        }
        Rectangle {
            id: divider
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.topMargin: 12
            height: 1
            color: AppTheme.outlineVariant
        }

        Item {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            readonly property string state_: content.guide ? content.guide.state : ""

            LoadingView {
                objectName: "guideLoading"
                anchors.fill: parent
                visible: body.state_ === "loading"
                message: AppText.t("live.loadingGuide")
            }
            FailureView {
                objectName: "guideFailure"
                anchors.fill: parent
                visible: body.state_ === "failure"
                compact: true
                failure: content.guide ? content.guide.failureFacts : undefined
                onRetry: content.guide.retry()
            }
            EmptyView {
                objectName: "guideEmpty"
                anchors.fill: parent
                visible: body.state_ === "empty"
                message: AppText.t("live.noGuideForChannel")
                icon: "event_busy"
            }
            // Dragging the list moves the sheet first.
            DragHandler {
                objectName: "guideListDrag"
                target: null
                enabled: !root.expanded || active
                xAxis.enabled: false
                onActiveChanged: if (active) root.beginDrag()
                onTranslationChanged: if (active) root.dragBy(translation.y)
            }
            WheelHandler {
                enabled: !root.expanded
                orientation: Qt.Vertical
                onWheel: function(event) {
                    if (event.angleDelta.y < 0)
                        root.expand()
                }
            }
            ListView {
                id: programmes
                objectName: "guideList"
                anchors.fill: parent
                visible: body.state_ === "guide"
                clip: true
                model: body.state_ === "guide" ? content.guide : null
                // Below its most the sheet moves first; the list scrolls once it stands at the top.
                interactive: root.expanded
                keyNavigationEnabled: true
                Keys.onDownPressed: function(event) {
                    if (root.expanded)
                        event.accepted = false
                    else
                        root.expand()
                }
                activeFocusOnTab: true
                boundsBehavior: Flickable.StopAtBounds
                footer: Item { width: 1; height: 24 }
                ScrollBar.vertical: ScrollBar {}
                property bool scrolledToNow: false

                // Once per guide, after its first layout: the programme on air at 0.15 of the view. A row
                // far down the day is not built yet: the view goes to it first, without the
                // animation (which would only blur hours of programmes past).
                function scrollToNow() {
                    if (scrolledToNow || !visible || !content.guide || content.guide.nowRow < 0)
                        return
                    scrolledToNow = true
                    let row = itemAtIndex(content.guide.nowRow)
                    const far = row === null
                    if (far) {
                        positionViewAtIndex(content.guide.nowRow, ListView.Beginning)
                        row = itemAtIndex(content.guide.nowRow)
                        if (!row)
                            return
                    }
                    const wanted = row.y - 0.15 * (height - row.height)
                    const last = originY + Math.max(0, contentHeight - height)
                    const target = Math.max(originY, Math.min(wanted, last))
                    if (far) {
                        contentY = target
                        return
                    }
                    toNow.to = target
                    toNow.start()
                }
                NumberAnimation {
                    id: toNow
                    target: programmes
                    property: "contentY"
                    duration: 250
                    easing.type: Easing.OutCubic
                }
                onCountChanged: if (count > 0) Qt.callLater(scrollToNow)
                // The sheet is kept between guides: each channel's guide starts at its own now.
                onModelChanged: {
                    toNow.stop()
                    scrolledToNow = false
                    if (count > 0)
                        Qt.callLater(scrollToNow)
                }

                delegate: Column {
                    id: entry
                    required property var model
                    required property int index
                    width: ListView.view.width
                    objectName: "programme_" + index

                    Label {
                        visible: entry.model.dayHeader.length > 0
                        width: parent.width
                        leftPadding: 20
                        rightPadding: 20
                        topPadding: entry.model.first ? 12 : 20
                        bottomPadding: 6
                        text: entry.model.dayHeader
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: AppTheme.primaryText
                    }
                    FocusableItem {
                        id: line
                        objectName: entry.model.onAir ? "programmeOnAir" : ""
                        width: parent.width
                        height: Math.max(56, texts.implicitHeight + 16)
                        borderRadius: 8
                        onTapped: if (entry.model.catchUp) content.guide.playCatchup(entry.index)

                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            visible: entry.model.onAir
                            color: Qt.rgba(AppTheme.primaryContainer.r, AppTheme.primaryContainer.g,
                                           AppTheme.primaryContainer.b, 0.25)
                        }
                        Label {
                            id: time
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 46
                            text: entry.model.time
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: AppTheme.onSurfaceVariant
                        }
                        Column {
                            id: texts
                            anchors.left: time.right
                            anchors.leftMargin: 12
                            anchors.right: trailing.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Label {
                                width: parent.width
                                text: entry.model.title
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: entry.model.onAir ? Font.Bold : Font.Medium
                                // Past programmes are told apart by a muted colour that still reads.
                                color: entry.model.past && !entry.model.catchUp ? AppTheme.onSurfaceVariant : AppTheme.onSurface
                            }
                            Label {
                                visible: entry.model.description.length > 0
                                width: parent.width
                                text: entry.model.description
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: AppTheme.onSurfaceVariant
                            }
                        }
                        Item {
                            id: trailing
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            IconButton {
                                objectName: "catchUpButton"
                                anchors.fill: parent
                                visible: entry.model.catchUp
                                tooltip: AppText.t("live.watchFromCatchUp")
                                contentItem: Icon { name: "replay"; size: 20; color: AppTheme.onSurface }
                                onClicked: content.guide.playCatchup(entry.index)
                            }
                            Icon {
                                objectName: "onAirMark"
                                anchors.centerIn: parent
                                visible: !entry.model.catchUp && entry.model.onAir
                                name: "sensors"
                                size: 18
                                color: AppTheme.primary
                            }
                        }
                    }
                    // The flags are taken afresh when the row is built again.
                    Component.onDestruction: if (root.guide) root.guide.rowReleased(entry.index)
                }
            }
        }
    }
}
