import QtQuick
import QtTest
import Tavrin.Ui

TestCase {
    name: "ThemeAndLayout"
    when: windowShown

    // In the window itself: items inside the test case are not shown.
    Component {
        id: buttons
        Row {
            property alias first: first
            property alias second: second
            IconButton { id: first; width: 48; height: 48; tooltip: "First" }
            IconButton { id: second; width: 48; height: 48; tooltip: "Second" }
        }
    }

    function outline(button) {
        return findChild(button, "focusOutline")
    }

    function cleanup() {
        AppTheme.dark = true
    }

    function test_outlineOnlyWhenReachedWithTheKeyboard() {
        const row = createTemporaryObject(buttons, parent)
        const first = row.first
        const second = row.second
        mouseMove(first)
        mouseClick(first)
        verify(!outline(first).visible, "the pointer shows no outline")
        first.forceActiveFocus(Qt.MouseFocusReason)
        verify(!outline(first).visible, "focus from the pointer shows no outline")

        keyClick(Qt.Key_Tab)
        verify(second.activeFocus)
        verify(outline(second).visible, "reached with the keyboard")
        verify(!outline(first).visible)
        compare(outline(second).border.width, 2.5)
        compare(outline(second).border.color, AppTheme.focusOutline)
        compare(AppTheme.focusOutline, Qt.color("white"))

        AppTheme.dark = false
        compare(outline(second).border.color, AppTheme.onSurface)

        first.forceActiveFocus(Qt.MouseFocusReason)
        verify(!outline(first).visible)
        verify(!outline(second).visible, "the outline leaves with the focus")

        keyClick(Qt.Key_Tab)
        verify(second.activeFocus)
        verify(outline(second).visible)
    }

    function test_widthClasses() {
        compare(WidthClass.of(699.9), WidthClass.compact)
        compare(WidthClass.of(700), WidthClass.medium)
        compare(WidthClass.of(1099.9), WidthClass.medium)
        compare(WidthClass.of(1100), WidthClass.expanded)
        compare(WidthClass.of(NaN), WidthClass.expanded)
    }

    function test_brandColours() {
        compare(AppTheme.primary, Qt.color("#e2171d"))
        compare(AppTheme.onPrimary, Qt.color("white"))
        compare(AppTheme.pageBackground, Qt.color("#0e1116"))
        AppTheme.dark = false
        compare(AppTheme.pageBackground, AppTheme.surface)
        compare(AppTheme.primary, Qt.color("#e2171d"))
    }
}
