import QtQuick
import Tavrin.Ui
import Tavrin.App
import Tavrin.Login
import Tavrin.Home

// The page chosen by the session's phase: starting and connecting wait with their caption, a
// missing profile shows the first-run form, a ready session the home screen, a failed one the
// failure page.
Item {
    id: root
    objectName: "root"
    // Pages pushed over the root close when the session leaves ready or changes profile.
    readonly property var pageGuard: HomePages.guard(root, Navigation)

    Rectangle {
        anchors.fill: parent
        color: AppTheme.pageBackground
    }

    SafeLoader {
        id: page
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (RootState.page) {
            case RootState.Loading: return loading
            case RootState.FirstRun: return firstRun
            case RootState.Home: return home
            case RootState.Failed: return failed
            }
            return loading
        }
    }

    Component {
        id: loading
        LoadingView {
            objectName: "loadingPage"
            message: RootState.caption
        }
    }
    Component {
        id: firstRun
        PlaylistFormScreen { objectName: "firstRunPage"; firstRun: true }
    }
    Component {
        id: home
        HomeScreen {}
    }
    Component {
        id: failed
        FailedWithDownloads {
            objectName: "failedPage"
        }
    }
}
