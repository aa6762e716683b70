import QtQuick
import Tavrin.Ui
import Tavrin.Player.Core

// The player page: the video with the controls over it, or the failure view when playback
// failed. The page's state owns the controller; the page starts it once the video view holds
// the player, and closes it (hold, save, controller, full screen) when the page goes.
FocusScope {
    id: page
    objectName: "playerPage"
    property bool navigationScope: true
    // A PlayRequest: the item, and for a live channel the list to switch channels in.
    property var request

    readonly property var state: PlayerPages.screen(request, page)
    readonly property var controller: state ? state.controller : null
    readonly property bool failed: !!controller && controller.phase === 6 && controller.hasFailure

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoView {
        id: video
        objectName: "videoView"
        anchors.fill: parent
        player: page.controller ? page.controller.videoController.player : null
        hardwareAcceleration: page.controller ? page.controller.videoController.hardwareAcceleration : true
        textureScale: page.controller ? page.controller.videoController.textureScale : 1
    }

    PlayerControls {
        id: controls
        objectName: "playerControls"
        anchors.fill: parent
        visible: !!page.state && !page.failed
        focus: true
        controller: page.controller
        controls: page.state ? PlayerPages.controls(page.state, page) : null
        title: page.state ? page.state.title : ""
        subtitle: page.state ? page.state.subtitle : ""
        isLive: page.state ? page.state.isLive : false
        favourite: page.state ? page.state.favourite : null
        warning: page.state ? page.state.warning : null
        hasChannels: page.state ? page.state.canZap : false
        onBack: Navigation.pop()
        onToggleFavourite: page.state.toggleFavourite()
        onDismissWarning: page.controller.closeWarning()
        onNextChannel: page.state.zap(1)
        onPreviousChannel: page.state.zap(-1)
        // Subtitles stand above the shown controls and go back down when they hide.
        onCoveredAtFootChanged: page._liftSubtitles()
        onHeightChanged: page._liftSubtitles()
    }
    function _liftSubtitles() {
        if (page.state)
            page.state.liftSubtitles(controls.visible ? controls.coveredAtFoot : 0, controls.height)
    }

    // Playback failed: the failure, retry and the way back on the theme's page colour, which the
    // failure's texts are made for.
    Rectangle {
        objectName: "failureVeil"
        anchors.fill: parent
        visible: page.failed
        color: AppTheme.pageBackground
        FailureView {
            id: failureView
            objectName: "playerFailure"
            anchors.fill: parent
            failure: { page.failed; return PlayerPages.failureOf(page.controller) }
            hasBack: true
            backLabel: AppText.t("player.goBack")
            onRetry: page.controller.retryPlayback()
            onBack: Navigation.pop()
        }
        onVisibleChanged: if (visible) Qt.callLater(failureView.focusFirstButton)
    }

    // Hidden or minimised: save and pause.
    Connections {
        target: page.Window.window
        function onVisibilityChanged(visibility) {
            if (page.state)
                page.state.windowVisibilityChanged(visibility)
        }
    }

    // The video view holds the player by now: opening waits for its render context.
    Component.onCompleted: {
        if (state)
            state.start()
        // The picture takes the focus once the stack has shown the page.
        Qt.callLater(function() { controls.forceActiveFocus() })
    }
    Component.onDestruction: if (state) state.close()
}
