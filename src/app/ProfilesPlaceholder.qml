import QtQuick
import Tavrin.Ui

PlaceholderPage {
    objectName: "profilesPage"
    title: AppText.t("profiles.title")
}
