import QtQuick
import QtQuick.Controls
import Tavrin.Ui
import Tavrin.Downloads
import Tavrin.Vod

// The film page: the film as listed until its details arrive, then the details; play (or resume
// and start over) and the download button. Playing opens the player with a finished download
// when its file is there, else with the stream.
FocusScope {
    id: page
    objectName: "movieDetailPage"
    property bool navigationScope: true
    // A Movie in a QVariant.
    property var movie
    readonly property var detail: VodDetailPages.movie(movie, page)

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

        AppButton {
            id: playButton
            objectName: "playButton"
            highlighted: true
            iconName: "play_arrow"
            text: page.detail ? page.detail.playText : ""
            onClicked: page.detail.play()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        AppButton {
            objectName: "startOverButton"
            visible: !!page.detail && page.detail.resumable
            iconName: "replay"
            text: AppText.t("vod.startOver")
            onClicked: page.detail.startOver()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }
        DownloadButton {
            objectName: "downloadControl"
            control: page.detail ? page.detail.download : null
        }
    }

    Component.onCompleted: Qt.callLater(function() { frame.focusStart(playButton) })
}
