import QtQuick
import Tavrin.Ui
import Tavrin.App

// The failure page of the root: retry for a retryable failure (and the start again after one
// that came before any profile), the way to the playlists, and the downloads when one has
// finished.
FocusScope {
    id: page

    FailureView {
        id: view
        anchors.fill: parent
        failure: RootState.failure
        retryShown: RootState.retryShown
        hasBack: RootState.playlistsShown
        backLabel: AppText.t("profiles.title")
        onRetry: RootState.retry()
        onBack: Navigation.push(RootState.profilesPage)

        AppButton {
            objectName: "watchDownloads"
            visible: RootState.watchDownloadsShown
            iconName: "download_done"
            text: AppText.t("downloads.watchOffline")
            onClicked: Navigation.push(RootState.downloadsPage)
        }
    }

    Component.onCompleted: Qt.callLater(view.focusFirstButton)
}
