import QtQuick
import QtQuick.Controls
import Tavrin.Ui.Core

// A short run of figures (a time, a channel number) in tabular figures: every digit stands in a
// cell as wide as the font's widest digit, so that times and numbers line up down a column in any
// font of the interface. Qt 6.4 cannot ask a font for its tabular figures. Times and numbers read
// left to right in every language; the run stands at the start or the end of its box as
// `horizontalAlignment` asks, mirrored in a right-to-left layout.
Item {
    id: root
    property string text
    // The interface's font, as every label takes it; the caller sets its size and weight.
    property alias font: probe.font
    property color color: AppTheme.onSurface
    property int horizontalAlignment: Text.AlignLeft

    readonly property real digitWidth: {
        let widest = 0
        metrics.font // read so that a new font measures again
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    implicitWidth: run.implicitWidth
    implicitHeight: metrics.height
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Label { id: probe; visible: false; text: "0" }
    FontMetrics { id: metrics; font: probe.font }

    readonly property bool _atEnd: (horizontalAlignment === Text.AlignRight) !== LayoutMirroring.enabled
    Row {
        id: run
        objectName: "figures"
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        x: root._atEnd ? root.width - width : 0
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: root.text.split("")
            Label {
                required property string modelData
                readonly property bool digit: modelData >= "0" && modelData <= "9"
                width: digit ? root.digitWidth : implicitWidth
                text: modelData
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: probe.font
                color: root.color
            }
        }
    }
}
