import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The status views and the poster tiles on one page, as the screens show them.
Item {
    id: page
    property bool navigationScope: true
    property string pictures

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true
        Column {
            id: column
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 16
            Flow {
                objectName: "posters"
                width: parent.width
                spacing: 12
                PosterTile { objectName: "firstPoster"; width: 120; title: "Das Boot"; url: page.pictures + "/icons/movie/1.png"; rating: 7.5; progress: 0.4; favourite: true }
                PosterTile { width: 120; title: "Arrival"; url: "file:///etc/passwd"; rating: 0 }
                PosterTile { width: 120; title: "كتاب الرمل"; url: ""; rating: 8.1 }
                PosterTile { width: 120; title: "千と千尋の神隠し"; url: page.pictures + "/icons/series/2.png"; progress: 2 }
            }
            Flow {
                width: parent.width
                spacing: 16
                LoadingView { width: 200; height: 120; message: AppText.t("common.loading") }
                EmptyView { width: 240; height: 240; message: AppText.t("downloads.empty"); icon: "download"; actionLabel: AppText.t("common.refresh") }
                WidgetErrorBox { width: 220; height: 120 }
            }
        }
    }
}
