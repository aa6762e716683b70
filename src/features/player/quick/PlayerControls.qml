import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tavrin.Ui
import Tavrin.Player.Core

// The overlay over the video: the top bar, the centre transport, the bottom bar with the seek
// bar, the menus, the statistics panel, the warning banner and the busy indicator, and the whole
// key map of the player. When it shows and hides, what each key does and what the menus hold are
// the state's (`controls`); this file lays them out and reports where the focus is.
FocusScope {
    id: root
    objectName: "playerControls"

    property var controller
    property var controls
    property string title
    property string subtitle
    property bool isLive: false
    // null hides the favourite button.
    property var favourite: null
    // {key, args} or null.
    property var warning: null
    property bool hasChannels: false

    signal back()
    signal toggleFavourite()
    signal dismissWarning()
    signal nextChannel()
    signal previousChannel()

    // The controller's phases, in the order of its type.
    readonly property int _opening: 1
    readonly property int _buffering: 2
    readonly property int _playing: 3
    readonly property int phase: controller ? controller.phase : 0
    readonly property bool seekable: controller ? controller.isSeekable : false
    readonly property bool hasWindow: controller ? controller.seekWindowStartMs >= 0 : false
    readonly property bool shown: controls ? controls.visible : true
    property string snackText: ""
    // How much of the foot of the picture the shown controls cover (0 while hidden): the page keeps
    // the subtitles above it.
    readonly property real coveredAtFoot: shown ? height - bottomBar.y : 0
    // The pointer rests on the shown controls: they stay up.
    readonly property bool pointerOnControls: shown && (topBarHover.hovered || transportHover.hovered
                                                        || bottomBarHover.hovered || statsHover.hovered)
    // Tooltips go with the controls and never cover an open menu.
    readonly property bool tooltipsAllowed: shown && !pictureMenu.menu.visible && !trackMenu.menu.visible

    // Where the focus is: 0 elsewhere (an open menu), 1 the picture (this node), 2 a control.
    readonly property int focusPlace: !root.activeFocus ? 0 : (root.Window.activeFocusItem === root ? 1 : 2)
    Binding { target: root.controls; property: "focusPlace"; value: root.focusPlace; when: !!root.controls }
    Binding { target: root.controls; property: "fullscreenOn"; value: PlayerPages.fullscreenOn; when: !!root.controls }
    Binding { target: root.controls; property: "pointerOnControls"; value: root.pointerOnControls; when: !!root.controls }
    Binding { target: root.controls; property: "hasPreviousChannel"; value: root.hasChannels; when: !!root.controls }
    Binding { target: root.controls; property: "hasNextChannel"; value: root.hasChannels; when: !!root.controls }
    Binding { target: root.controls; property: "dialogTitle"; value: AppText.t("player.loadSubtitleFile"); when: !!root.controls }
    Binding {
        target: root.controls
        property: "dialogFilters"
        value: [AppText.t("player.subtitles") + " (*.srt *.ass *.ssa *.vtt *.sub)", AppText.t("common.all") + " (*)"]
        when: !!root.controls
    }

    focus: true

    // The picture takes the focus back; the control lets go of it for good, or the scope would
    // hand it back to that control the next time it takes the focus.
    function _returnToPicture() {
        for (let f = root.Window.activeFocusItem; f && f !== root; f = f.parent)
            f.focus = false
        root.forceActiveFocus()
    }

    // Whether the focused item lies inside `container`.
    function _within(container) {
        for (let f = root.Window.activeFocusItem; f; f = f.parent) {
            if (f === container)
                return true
        }
        return false
    }

    function _label(line) {
        return line.key ? AppText.t(line.key, line.args) : (line.text || "")
    }

    Connections {
        target: root.controls
        function onReturnToPictureRequested() { root._returnToPicture() }
        function onEnterControlsRequested() { playButton.forceActiveFocus(Qt.TabFocusReason) }
        function onPreviousChannelRequested() { root.previousChannel() }
        function onNextChannelRequested() { root.nextChannel() }
        function onFullscreenToggleRequested() { PlayerPages.toggleFullscreen() }
        function onFullscreenExitRequested() { PlayerPages.leaveFullscreen() }
        function onBackRequested() { root.back() }
        function onSnackMessage(key) {
            root.snackText = AppText.t(key)
            snackTimer.restart()
        }
    }

    // Key-down events of the whole overlay; the focused control has had its turn.
    Keys.onPressed: function(event) {
        if (!root.controls)
            return
        if (root.controls.handleKey(event.key, event.isAutoRepeat)) {
            event.accepted = true
            return
        }
        // Up and Down between the rows of controls (top bar, transport, bottom bar): the back
        // button, the play button and the volume slider stand for their rows.
        if (root.focusPlace === 2 && !event.isAutoRepeat && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            const row = root._within(topBar) ? 0 : root._within(transport) ? 1 : root._within(bottomBar) ? 2 : -1
            const targets = [backButton, playButton, volumeSlider]
            const next = row + (event.key === Qt.Key_Up ? -1 : 1)
            if (row >= 0 && next >= 0 && next < targets.length) {
                targets[next].forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }
        }
    }

    // The whole area: a tap shows or hides, a double tap switches full screen, a move shows.
    // While the controls are hidden it lies above their layer: Qt Quick hands hover to a disabled
    // item too, so a hidden control under the pointer would take the move that should show them.
    MouseArea {
        id: area
        objectName: "controlsArea"
        anchors.fill: parent
        z: root.shown ? 0 : 1
        hoverEnabled: true
        onPositionChanged: if (root.controls) root.controls.show()
        onClicked: tapTimer.restart()
        onDoubleClicked: {
            tapTimer.stop()
            PlayerPages.toggleFullscreen()
        }
        Timer {
            id: tapTimer
            interval: Qt.styleHints.mouseDoubleClickInterval
            onTriggered: if (root.controls) root.controls.toggle()
        }
    }

    // 1. The busy indicator (not faded), under the centre transport rather than behind the play
    // button, whose icon it would run through. It stands on a dark backing of its own: the picture
    // under it may be bright, and the controls' shades may be hidden.
    Rectangle {
        id: busy
        objectName: "busyIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.verticalCenter
        anchors.topMargin: transport.height / 2 + 24
        visible: root.phase === root._opening || root.phase === root._buffering
        // Snug round the spinner alone; as wide as the texts may wrap in while they show.
        width: busyLines.count > 0 ? Math.min(root.width - 48, 480) : spinner.implicitWidth + 32
        height: busyColumn.implicitHeight + 24
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.65)
        Column {
            id: busyColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            spacing: 8
            BusyIndicator {
                id: spinner
                objectName: "busySpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                running: busy.visible
                Material.accent: "white"
            }
            Repeater {
                id: busyLines
                // Read again on every change of the controller (its phase shares the change signal).
                model: root.controller && root.controls && root.controller.phase >= 0 ? root.controls.busyLines() : []
                Label {
                    required property var modelData
                    objectName: "busyText"
                    width: parent.width
                    text: root._label(modelData)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.pixelSize: 15
                }
            }
        }
    }

    // 2. The fading layer.
    Item {
        id: fading
        objectName: "controlsLayer"
        anchors.fill: parent
        opacity: root.shown ? 1 : 0
        enabled: root.shown
        Behavior on opacity { NumberAnimation { duration: 180 } }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.7) }
                GradientStop { position: 0.25; color: "transparent" }
                GradientStop { position: 0.667; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.8) }
            }
        }
        // A shade right behind the top bar and the centre buttons, so that white text and icons
        // stand out on a white picture too: at least 0.65 black under the top bar's texts (the
        // programme line is a lighter white), 0.6 under the transport's icons on their discs.
        Rectangle {
            objectName: "topShade"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: topBar.height + 56
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.7) }
                GradientStop { position: (topBar.height + 20) / (topBar.height + 56); color: Qt.rgba(0, 0, 0, 0.65) }
                GradientStop { position: 1.0; color: "transparent" }
            }
        }
        Rectangle {
            objectName: "transportShade"
            anchors.centerIn: transport
            width: transport.width + 32
            height: transport.height + 24
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.6)
        }

        // The top bar; Left and Right move along it.
        Item {
            id: topBar
            objectName: "topBar"
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            height: topRow.implicitHeight
            HoverHandler { id: topBarHover }

            Keys.onPressed: function(event) {
                if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right)
                    return
                const candidates = [backButton, favouriteButton, fullscreenButton, pictureMenu, statsButton, trackMenu]
                    .filter(function(c) { return c.visible && c.enabled })
                    .sort(function(a, b) { return a.mapToItem(null, 0, 0).x - b.mapToItem(null, 0, 0).x })
                const at = candidates.findIndex(function(c) { return c.activeFocus })
                if (at < 0)
                    return
                root.controls.show()
                const next = at + (event.key === Qt.Key_Left ? -1 : 1)
                if (next >= 0 && next < candidates.length)
                    candidates[next].forceActiveFocus(Qt.TabFocusReason)
                event.accepted = true
            }

            RowLayout {
                id: topRow
                anchors.fill: parent
                spacing: 8
                PlayerButton {
                    id: backButton
                    objectName: "backButton"
                    tooltipAllowed: root.tooltipsAllowed
                    iconName: "arrow_back"
                    tooltip: AppText.t("common.back")
                    onClicked: root.back()
                }
                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Label {
                        objectName: "title"
                        width: parent.width
                        text: root.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: "white"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignLeft
                    }
                    Label {
                        objectName: "subtitle"
                        width: parent.width
                        visible: root.subtitle.length > 0
                        text: root.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Qt.rgba(1, 1, 1, 0.75)
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                Rectangle {
                    objectName: "liveBadge"
                    visible: root.isLive
                    color: "#D32F2F"
                    radius: 4
                    implicitWidth: liveText.implicitWidth + 12
                    implicitHeight: liveText.implicitHeight + 4
                    Label {
                        id: liveText
                        anchors.centerIn: parent
                        text: AppText.t("player.live")
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
                PlayerButton {
                    id: favouriteButton
                    objectName: "favouriteButton"
                    tooltipAllowed: root.tooltipsAllowed
                    visible: root.favourite !== null && root.favourite !== undefined
                    iconName: root.favourite === true ? "favorite" : "favorite_border"
                    iconColor: root.favourite === true ? "#E53935" : "white"
                    tooltip: AppText.t(root.favourite === true ? "common.removeFromFavourites" : "common.addToFavourites")
                    onClicked: root.toggleFavourite()
                }
                PlayerButton {
                    id: fullscreenButton
                    objectName: "fullscreenButton"
                    tooltipAllowed: root.tooltipsAllowed
                    iconName: PlayerPages.fullscreenOn ? "fullscreen_exit" : "fullscreen"
                    tooltip: AppText.t(PlayerPages.fullscreenOn ? "player.exitFullscreen" : "player.fullscreen")
                    onClicked: PlayerPages.toggleFullscreen()
                }
                PlayerMenuButton {
                    id: pictureMenu
                    objectName: "pictureMenu"
                    tooltipAllowed: root.tooltipsAllowed
                    roomBelow: bottomBar.height + 8
                    iconName: "aspect_ratio"
                    tooltip: AppText.t("player.aspectRatio")
                    makeEntries: function() { return root.controls.pictureMenu(root.seekable) }
                    onChosen: function(entry) {
                        if (entry.fit !== undefined)
                            root.controller.changeFit(entry.fit)
                        else if (entry.zoom !== undefined)
                            root.controller.changeZoom(entry.zoom)
                        else if (entry.rate !== undefined)
                            root.controller.changeRate(entry.rate)
                    }
                }
                PlayerButton {
                    id: statsButton
                    objectName: "statisticsButton"
                    tooltipAllowed: root.tooltipsAllowed
                    iconName: "info"
                    tooltip: AppText.t("player.playbackInfo")
                    highlighted: root.controls ? root.controls.statisticsShown : false
                    onClicked: root.controls.toggleStatistics()
                }
                Item {
                    objectName: "tracksGroup"
                    implicitWidth: trackMenu.implicitWidth
                    implicitHeight: trackMenu.implicitHeight
                    PlayerMenuButton {
                        id: trackMenu
                        objectName: "trackMenu"
                        tooltipAllowed: root.tooltipsAllowed
                        roomBelow: bottomBar.height + 8
                        anchors.fill: parent
                        iconName: "tune"
                        tooltip: AppText.t("player.audioAndSubtitles")
                        makeEntries: function() { return root.controls.trackMenu() }
                        onChosen: function(entry) {
                            if (entry.kind === "load")
                                root.controls.loadSubtitleFile()
                            else if (entry.audioTrack !== undefined)
                                root.controller.chooseAudioTrack(entry.audioTrack)
                            else if (entry.subtitleTrack !== undefined)
                                root.controller.chooseSubtitleTrack(entry.subtitleTrack)
                        }
                    }
                }
            }
        }

        // The centre transport.
        Row {
            id: transport
            objectName: "transport"
            anchors.centerIn: parent
            spacing: 24
            HoverHandler { id: transportHover }
            PlayerButton {
                objectName: "previousChannelButton"
                tooltipAllowed: root.tooltipsAllowed
                visible: root.hasChannels
                anchors.verticalCenter: parent.verticalCenter
                filled: true
                iconSize: 28
                iconName: "skip_previous"
                tooltip: AppText.t("player.previousChannel")
                onClicked: { root.previousChannel(); root.controls.show() }
            }
            PlayerButton {
                objectName: "back10Button"
                tooltipAllowed: root.tooltipsAllowed
                visible: root.seekable
                anchors.verticalCenter: parent.verticalCenter
                filled: true
                iconSize: 28
                iconName: "replay_10"
                tooltip: AppText.t("player.back10")
                onClicked: root.controls.skipBy(-10)
            }
            PlayerButton {
                id: playButton
                objectName: "playButton"
                tooltipAllowed: root.tooltipsAllowed
                anchors.verticalCenter: parent.verticalCenter
                filled: true
                iconSize: 40
                iconName: root.phase === root._playing ? "pause" : "play_arrow"
                tooltip: AppText.t(root.phase === root._playing ? "player.pause" : "player.play")
                onClicked: { root.controller.togglePlay(); root.controls.show() }
            }
            PlayerButton {
                objectName: "forward10Button"
                tooltipAllowed: root.tooltipsAllowed
                visible: root.seekable
                anchors.verticalCenter: parent.verticalCenter
                filled: true
                iconSize: 28
                iconName: "forward_10"
                tooltip: AppText.t("player.forward10")
                onClicked: root.controls.skipBy(10)
            }
            PlayerButton {
                objectName: "nextChannelButton"
                tooltipAllowed: root.tooltipsAllowed
                visible: root.hasChannels
                anchors.verticalCenter: parent.verticalCenter
                filled: true
                iconSize: 28
                iconName: "skip_next"
                tooltip: AppText.t("player.nextChannel")
                onClicked: { root.nextChannel(); root.controls.show() }
            }
        }

        // The bottom bar.
        RowLayout {
            id: bottomBar
            objectName: "bottomBar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
            spacing: 8
            HoverHandler { id: bottomBarHover }
            Icon {
                name: root.controller && root.controller.volume === 0 ? "volume_off" : "volume_up"
                size: 22
                color: "white"
            }
            Slider {
                id: volumeSlider
                objectName: "volumeSlider"
                Layout.preferredWidth: root.width < 600 ? 80 : 120
                from: 0
                to: 100
                value: root.controller ? root.controller.volume : 100
                Material.accent: "white"
                onMoved: root.controls.changeVolume(value)
            }
            Label {
                objectName: "positionLabel"
                visible: root.hasWindow
                text: !root.controls ? ""
                    : root.controls.scrubbing ? root.controls.formatTime(root.controls.scrubPositionMs)
                    : root.controls.formatTime(root.controller.displayPositionMs)
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
            }
            BufferedSeekBar {
                objectName: "seekBar"
                visible: root.hasWindow
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                windowStartMs: root.controller ? Math.max(0, root.controller.seekWindowStartMs) : 0
                windowEndMs: root.controller ? Math.max(0, root.controller.seekWindowEndMs) : 0
                positionMs: root.controller ? root.controller.displayPositionMs : 0
                ranges: root.controller ? root.controller.cacheRangesMs : []
                clampToCache: root.isLive
                onScrub: function(ms) { root.controls.scrubTo(ms) }
                onSeek: function(ms) { root.controls.seekTo(ms) }
            }
            Item {
                visible: !root.hasWindow
                Layout.fillWidth: true
            }
            Label {
                objectName: "endLabel"
                visible: root.hasWindow
                text: root.controls && root.controller ? root.controls.formatTime(Math.max(0, root.controller.seekWindowEndMs)) : ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
            }
        }

        // The statistics panel, top right below the top bar.
        Rectangle {
            id: statsPanel
            objectName: "statisticsPanel"
            visible: root.controls ? root.controls.statisticsShown : false
            anchors { right: parent.right; top: topBar.bottom; margins: 16 }
            width: Math.min(root.width - 32, 340)
            height: statsColumn.implicitHeight + 24
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.72)
            HoverHandler { id: statsHover }
            // Read again on every change of the controller (its phase shares the change signal).
            readonly property var facts: root.controller && root.controls && root.controller.phase >= 0 ? root.controls.statisticsLines() : null
            Column {
                id: statsColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                spacing: 4
                Label {
                    visible: !statsPanel.facts
                    width: parent.width
                    text: AppText.t("player.readingInfo")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: "white"
                    font.pixelSize: 13
                }
                Repeater {
                    model: statsPanel.facts ? statsPanel.facts.lines : []
                    Row {
                        required property var modelData
                        spacing: 8
                        width: statsColumn.width
                        Label {
                            width: parent.width * 0.42
                            text: AppText.t(modelData.labelKey)
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            objectName: "statisticsText"
                            elide: Text.ElideRight
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.pixelSize: 13
                        }
                        Label {
                            width: parent.width * 0.58 - 8
                            text: root._label(modelData)
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft // the reading start, "h264" too
                            objectName: "statisticsText"
                            elide: Text.ElideRight
                            color: "white"
                            font.pixelSize: 13
                        }
                    }
                }
                Label {
                    visible: !!statsPanel.facts && !!statsPanel.facts.struggling
                    width: parent.width
                    text: visible ? root._label(statsPanel.facts.struggling) : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: "#FFB300"
                    font.pixelSize: 13
                }
            }
        }
    }

    // 3. The warning banner (not faded); a tap on it does nothing.
    Rectangle {
        id: banner
        objectName: "warningBanner"
        visible: !!root.warning
        z: 2 // above the area while the controls are hidden: its close button always works
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 96
        width: Math.min(root.width - 32, 520)
        height: bannerRow.implicitHeight + 16
        radius: 8
        color: Qt.rgba(0.1, 0.1, 0.1, 0.92)
        MouseArea { anchors.fill: parent }
        RowLayout {
            id: bannerRow
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 4 }
            spacing: 8
            Icon { name: "warning"; size: 22; color: "#FFB300" }
            Label {
                objectName: "warningText"
                Layout.fillWidth: true
                text: root.warning ? root._label(root.warning) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 14
            }
            PlayerButton {
                objectName: "dismissWarning"
                tooltipAllowed: !pictureMenu.menu.visible && !trackMenu.menu.visible
                iconName: "close"
                iconSize: 20
                tooltip: AppText.t("player.warning.dismiss")
                onClicked: root.dismissWarning()
            }
        }
    }

    // The short message at the foot of the screen.
    Rectangle {
        objectName: "snackBar"
        visible: root.snackText.length > 0
        z: 2 // drawn over the banner, as before the banner was raised
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(root.width - 32, snackLabel.implicitWidth + 32)
        height: snackLabel.implicitHeight + 24
        radius: 4
        color: AppTheme.inverseSurface
        Label {
            id: snackLabel
            objectName: "snackText"
            anchors.fill: parent
            anchors.margins: 12
            text: root.snackText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppTheme.inverseOnSurface
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
        }
        Timer {
            id: snackTimer
            interval: 4000
            onTriggered: root.snackText = ""
        }
    }
}
