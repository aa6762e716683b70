import QtQuick
import Tavrin.Ui

// A circular progress mark: the fraction while one is given, else an arc that turns.
Item {
    id: root
    // 0..1, or null/undefined to turn without a value.
    property var fraction
    property real size: 18
    property real stroke: 2.4
    property color color: AppTheme.primary
    readonly property bool determinate: fraction !== undefined && fraction !== null

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas
        anchors.fill: parent
        readonly property real value: root.determinate ? Math.max(0, Math.min(1, root.fraction)) : 0.28
        readonly property color tint: root.color
        onValueChanged: requestPaint()
        onTintChanged: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = (Math.min(width, height) - root.stroke) / 2
            const cx = width / 2
            const cy = height / 2
            ctx.lineWidth = root.stroke
            ctx.strokeStyle = Qt.rgba(tint.r, tint.g, tint.b, 0.24)
            ctx.beginPath()
            ctx.arc(cx, cy, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = tint
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(cx, cy, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * value)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: !root.determinate && root.visible
        }
        Binding on rotation {
            when: root.determinate
            value: 0
        }
    }
}
