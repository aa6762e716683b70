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
        // Each guide opens on Watch live, wherever the focus stood in the last one.
        watchLive.focus = true
        if (state)
            root.open()
    }
    onClosed: root.guide = null

    Connections {
        target: root.guide
        function onCloseRequested() { root.close() }
    }

    Item {
        id: sheetContent
        objectName: "guideContent"
        width: parent.width
        height: parent.height
        implicitHeight: root._available * root.heightFraction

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
                    text: root.guide ? root.guide.channelName : ""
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
                onClicked: if (root.guide) root.guide.watchLive()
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
            readonly property string state_: root.guide ? root.guide.state : ""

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
                failure: root.guide ? root.guide.failureFacts : undefined
                onRetry: root.guide.retry()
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
                model: body.state_ === "guide" ? root.guide : null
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
                readonly property string firstDay: root.guide ? root.guide.firstDay : ""

                // Once per guide, after its first layout: the programme on air becomes the current
                // row (the one the keys start from, and the one a new layout keeps in view, after
                // a new window size or language) and stands at 0.15 of the view. A row far down
                // the day is not built yet: the view goes to it first, without the animation
                // (which would only blur hours of programmes past).
                function scrollToNow() {
                    if (scrolledToNow || !visible || !root.guide || root.guide.nowRow < 0)
                        return
                    scrolledToNow = true
                    const now = root.guide.nowRow
                    const far = itemAtIndex(now) === null
                    if (far)
                        positionViewAtIndex(now, ListView.Beginning)
                    currentIndex = now
                    const row = itemAtIndex(now)
                    if (!row)
                        return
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
                // A new window width or language lays the rows out anew, each of another height
                // (and the view would go back to the day's start): the current row goes back to
                // where the guide opened it.
                function keepCurrent() {
                    if (!scrolledToNow || toNow.running || currentIndex < 0 || currentIndex >= count)
                        return
                    positionViewAtIndex(currentIndex, ListView.Beginning)
                    const row = currentItem
                    if (!row)
                        return
                    const last = originY + Math.max(0, contentHeight - height)
                    contentY = Math.max(originY, Math.min(row.y - 0.15 * (height - row.height), last))
                }
                onWidthChanged: Qt.callLater(keepCurrent)
                Connections {
                    target: AppTextCore
                    function onLocaleChanged() { Qt.callLater(programmes.keepCurrent) }
                }
                Connections {
                    target: AppTheme
                    function onFontFamilyChanged() { Qt.callLater(programmes.keepCurrent) }
                }
                // The sheet is kept between guides: each channel's guide starts at its own now.
                onModelChanged: {
                    toNow.stop()
                    scrolledToNow = false
                    if (count > 0)
                        Qt.callLater(scrollToNow)
                }

                // A day's heading above its first programme (a programme of the same day and
                // month a year on continues the day).
                section.property: "day"
                section.criteria: ViewSection.FullString
                section.delegate: Label {
                    required property string section
                    width: ListView.view.width
                    leftPadding: 20
                    rightPadding: 20
                    topPadding: section === programmes.firstDay ? 12 : 20
                    bottomPadding: 6
                    text: section
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppTheme.primaryText
                }

                // The row is what the list's current index marks: the focus, its outline and
                // Enter are on the same programme.
                delegate: FocusableItem {
                    id: line
                    required property var model
                    required property int index
                    objectName: model.onAir ? "programmeOnAir" : "programme_" + index
                    width: ListView.view.width
                    height: Math.max(56, texts.implicitHeight + 16)
                    borderRadius: 8
                    // Where the programme on air stands when the guide opens.
                    scrollAlignment: 0.15
                    focus: ListView.isCurrentItem
                    Accessible.role: Accessible.ListItem
                    Accessible.name: model.time + " " + model.title
                    onTapped: {
                        programmes.currentIndex = index
                        if (line.model.catchUp && root.guide)
                            root.guide.playCatchup(index)
                    }

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        visible: line.model.onAir
                        color: Qt.rgba(AppTheme.primaryContainer.r, AppTheme.primaryContainer.g,
                                       AppTheme.primaryContainer.b, 0.25)
                    }
                    TabularLabel {
                        objectName: "programmeTime"
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 46
                        text: line.model.time
                        font.pixelSize: 13
                        color: AppTheme.onSurfaceVariant
                        opacity: line.model.past ? 0.5 : 1
                        // What is over is shown inactive.
                        enabled: !line.model.past
                    }
                    Column {
                        id: texts
                        anchors.left: parent.left
                        anchors.leftMargin: 16 + 46 + 12
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Label {
                            objectName: "programmeTitle"
                            width: parent.width
                            text: line.model.title
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: line.model.onAir ? Font.Bold : Font.Medium
                            color: AppTheme.onSurface
                            opacity: line.model.past && !line.model.catchUp ? 0.55 : 1
                            enabled: !(line.model.past && !line.model.catchUp)
                        }
                        Label {
                            visible: line.model.description.length > 0
                            width: parent.width
                            text: line.model.description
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
                            visible: line.model.catchUp
                            tooltip: AppText.t("live.watchFromCatchUp")
                            contentItem: Icon { name: "replay"; size: 20; color: AppTheme.onSurface }
                            onClicked: if (root.guide) root.guide.playCatchup(line.index)
                        }
                        Icon {
                            objectName: "onAirMark"
                            anchors.centerIn: parent
                            visible: !line.model.catchUp && line.model.onAir
                            name: "sensors"
                            size: 18
                            color: AppTheme.primary
                        }
                    }
                    // The flags are taken afresh when the row is built again.
                    Component.onDestruction: if (root.guide) root.guide.rowReleased(line.index)
                }
            }
        }
    }
}
