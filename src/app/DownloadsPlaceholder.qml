import QtQuick
import Tavrin.Ui

PlaceholderPage {
    objectName: "downloadsPage"
    title: AppText.t("downloads.title")
}
