import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// The filter sheet over a FilterSheetState: languages, quality, rating, years and the switches,
// "Clear all" and "Apply". Applying hands the built filter to the screen; any other way of
// closing leaves the screen's filter as it was.
BottomSheet {
    id: root
    objectName: "filterSheet"
    // A FilterSheetState; the screen makes a new one each time the sheet opens.
    property var sheet: null

    // Opens the sheet over `state` (from the screen's openFilter()).
    function openWith(state) {
        root.sheet = state
        root.open()
    }
    function _finish(applied) {
        const s = root.sheet
        root.sheet = null
        if (s) {
            if (applied)
                s.apply()
            else
                s.dismiss()
        }
    }
    onClosed: _finish(false)

    // A switch whose label starts at the reading start of the interface, also when the label
    // begins in another script ("4K only" in Arabic starts with Latin letters).
    component SwitchRow: Switch {
        id: switchRow
        contentItem: Label {
            text: switchRow.text
            textFormat: Text.PlainText
            font: switchRow.font
            color: AppTheme.onSurface
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            leftPadding: switchRow.indicator && !switchRow.mirrored ? switchRow.indicator.width + switchRow.spacing : 0
            rightPadding: switchRow.indicator && switchRow.mirrored ? switchRow.indicator.width + switchRow.spacing : 0
        }
    }
    component Heading: Label {
        textFormat: Text.PlainText
        // The reading start of the interface, whatever script the text begins with.
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppTheme.onSurface
        wrapMode: Text.Wrap
        topPadding: 8
    }

    Loader {
        id: body
        width: parent.width
        active: root.sheet !== null
        focus: true
        sourceComponent: Column {
            id: column
            objectName: "filterContent"
            readonly property var sheet: root.sheet
            width: body.width
            spacing: 8
            padding: 20
            topPadding: 8

            Item {
                width: column.width - 40
                height: Math.max(title.implicitHeight, clearAll.implicitHeight)
                Label {
                    id: title
                    anchors.left: parent.left
                    anchors.right: clearAll.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppText.t("filter.title")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    font.pixelSize: 22
                    color: AppTheme.onSurface
                }
                AppButton {
                    id: clearAll
                    objectName: "filterClear"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: AppText.t("filter.clear")
                    enabled: column.sheet.canClear
                    onClicked: column.sheet.clearAll()
                }
            }

            Flickable {
                id: scroller
                width: column.width - 40
                height: Math.min(contentHeight, root._available * root.maxFraction - 180)
                contentHeight: sections.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                Column {
                    id: sections
                    width: scroller.width
                    spacing: 8

                    Heading {
                        width: parent.width
                        visible: column.sheet.showLanguages
                        text: AppText.t("filter.language")
                    }
                    Flow {
                        objectName: "filterLanguages"
                        width: parent.width
                        visible: column.sheet.showLanguages
                        spacing: 8
                        Repeater {
                            model: column.sheet.languages
                            Chip {
                                required property var modelData
                                checkable: true
                                text: modelData.label
                                checked: modelData.selected
                                onToggled: column.sheet.toggleLanguage(modelData.tag)
                            }
                        }
                    }

                    Heading {
                        width: parent.width
                        visible: column.sheet.showQuality
                        text: column.sheet.qualityHeading
                    }
                    Flow {
                        objectName: "filterQuality"
                        width: parent.width
                        visible: column.sheet.showQuality
                        spacing: 8
                        Repeater {
                            model: ["SD", "HD", "FHD", "4K"]
                            Chip {
                                checkable: true
                                required property int index
                                required property string modelData
                                text: modelData
                                checked: column.sheet.minQuality === index
                                onToggled: column.sheet.toggleQuality(index)
                            }
                        }
                    }

                    Heading {
                        width: parent.width
                        visible: column.sheet.showRating
                        text: column.sheet.ratingHeading
                    }
                    RangeSlider {
                        objectName: "filterRating"
                        width: parent.width
                        visible: column.sheet.showRating
                        from: 0
                        to: 10
                        stepSize: 0.5
                        snapMode: RangeSlider.SnapAlways
                        first.value: column.sheet.ratingStart
                        second.value: column.sheet.ratingEnd
                        first.onMoved: column.sheet.moveRating(first.value, second.value)
                        second.onMoved: column.sheet.moveRating(first.value, second.value)
                    }

                    Heading {
                        width: parent.width
                        visible: column.sheet.showYear
                        text: column.sheet.yearHeading
                    }
                    RangeSlider {
                        objectName: "filterYears"
                        width: parent.width
                        visible: column.sheet.showYear
                        from: 1950
                        to: column.sheet.currentYear
                        stepSize: 1
                        snapMode: RangeSlider.SnapAlways
                        first.value: column.sheet.yearStart
                        second.value: column.sheet.yearEnd
                        first.onMoved: column.sheet.moveYears(first.value, second.value)
                        second.onMoved: column.sheet.moveYears(first.value, second.value)
                    }

                    SwitchRow {
                        objectName: "filterOnly4k"
                        width: parent.width
                        text: AppText.t("filter.only4k")
                        checked: column.sheet.only4k
                        onToggled: column.sheet.only4k = checked
                    }
                    SwitchRow {
                        objectName: "filterOnlyArchive"
                        width: parent.width
                        visible: column.sheet.showArchive
                        text: AppText.t("filter.onlyArchive")
                        checked: column.sheet.onlyArchive
                        onToggled: column.sheet.onlyArchive = checked
                    }
                }
            }

            Button {
                objectName: "filterApply"
                width: column.width - 40
                highlighted: true
                text: AppText.t("filter.apply")
                onClicked: {
                    root._finish(true)
                    root.close()
                }
            }
        }
    }
}
