import QtQuick
import QtQuick.Controls
import QtTest
import Tavrin.Ui

TestCase {
    id: testCase
    name: "FocusAndKeys"
    when: windowShown
    width: 800
    height: 600

    function initTestCase() {
        FocusNavigator.install(testCase.Window.window)
    }

    Component {
        id: board
        Item {
            id: page
            width: 800
            height: 600
            property var taps: []
            property alias field: field
            property alias input: input
            property alias below: below
            property alias list: list
            property alias after: after
            function tile(name) { return findChildByName(page, name) }
            function findChildByName(item, name) {
                if (item.objectName === name)
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = findChildByName(item.children[i], name)
                    if (found)
                        return found
                }
                return null
            }
            Column {
                spacing: 20
                x: 20
                y: 20
                TvField {
                    id: field
                    width: 300
                    height: 40
                    TextField { id: input; anchors.fill: parent }
                }
                Row {
                    id: below
                    spacing: 10
                    Repeater {
                        model: 3
                        FocusableItem {
                            objectName: "row" + index
                            width: 80; height: 50
                            onTapped: page.taps.push(objectName)
                        }
                    }
                }
                Grid {
                    columns: 3
                    spacing: 10
                    Repeater {
                        model: 6
                        FocusableItem {
                            objectName: "grid" + index
                            width: 80; height: 50
                            onTapped: page.taps.push(objectName)
                        }
                    }
                }
                Row {
                    spacing: 10
                    ListView {
                        id: list
                        width: 270; height: 50
                        orientation: ListView.Horizontal
                        spacing: 10
                        model: 3
                        keyNavigationEnabled: true
                        activeFocusOnTab: true
                        delegate: FocusableItem {
                            objectName: "list" + index
                            width: 80; height: 50
                            focus: ListView.isCurrentItem
                        }
                    }
                    FocusableItem { id: after; objectName: "after"; width: 80; height: 50 }
                }
            }
        }
    }

    Component {
        id: scroller
        Flickable {
            width: 300
            height: 200
            contentHeight: column.height
            clip: true
            Column {
                id: column
                Repeater {
                    model: 20
                    FocusableItem { objectName: "item" + index; width: 300; height: 50; scrollAlignment: 0.5 }
                }
            }
        }
    }

    function find(item, name) { return findChild(item, name) }

    // Enter, Select (the remote's OK and the game pad's A) and Space activate a button.
    Component {
        id: buttons
        Row {
            property int appClicks: 0
            property int iconClicks: 0
            property alias app: app
            property alias icon: icon
            AppButton { id: app; text: "Retry"; onClicked: parent.appClicks++ }
            IconButton { id: icon; width: 48; height: 48; tooltip: "Play"; onClicked: parent.iconClicks++ }
        }
    }

    function test_buttonsActivateWithEnterSelectAndSpace() {
        const row = createTemporaryObject(buttons, testCase)
        for (const which of ["app", "icon"]) {
            const button = row[which]
            button.forceActiveFocus(Qt.TabFocusReason)
            for (const k of [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Select, Qt.Key_Space])
                keyClick(k)
            compare(row[which + "Clicks"], 4, which)
        }
    }

    function test_arrowsBetweenItemsOfARowAndAGrid() {
        const page = createTemporaryObject(board, testCase.parent)
        find(page, "row0").forceActiveFocus()
        const steps = [
            [Qt.Key_Right, "row1"], [Qt.Key_Right, "row2"], [Qt.Key_Right, "row2"],
            [Qt.Key_Down, "grid2"], [Qt.Key_Left, "grid1"], [Qt.Key_Down, "grid4"],
            [Qt.Key_Left, "grid3"], [Qt.Key_Up, "grid0"], [Qt.Key_Up, "row0"],
        ]
        for (const [key, expected] of steps) {
            keyClick(key)
            const focused = testCase.Window.window.activeFocusItem
            verify(find(page, expected).activeFocus, "after key " + key + " expected " + expected + ", focus on " + (focused ? focused.objectName : "nothing"))
        }
    }

    // An app bar's button off to one side of the page's actions: up and down reach it when
    // nothing is in line, left and right never leave their row for it.
    Component {
        id: offside
        Item {
            width: 800
            height: 600
            FocusableItem { objectName: "barButton"; x: 700; y: 10; width: 40; height: 40 }
            FocusableItem { objectName: "action"; x: 200; y: 200; width: 120; height: 40 }
            FocusableItem { objectName: "lower"; x: 600; y: 400; width: 40; height: 40 }
        }
    }

    function test_upAndDownReachWhatStandsOffToOneSide() {
        const page = createTemporaryObject(offside, testCase.parent)
        find(page, "action").forceActiveFocus()
        keyClick(Qt.Key_Right)
        verify(find(page, "action").activeFocus, "nothing in line to the right")
        keyClick(Qt.Key_Up)
        verify(find(page, "barButton").activeFocus, "the bar's button above, off to the side")
        keyClick(Qt.Key_Down)
        verify(find(page, "action").activeFocus, "the nearest below comes first")
        keyClick(Qt.Key_Down)
        verify(find(page, "lower").activeFocus)
        keyClick(Qt.Key_Down)
        verify(find(page, "lower").activeFocus, "nothing further down")
    }

    function test_aListIsEnteredAsAWholeAndHandsOverAtItsEdge() {
        const page = createTemporaryObject(board, testCase.parent)
        find(page, "grid3").forceActiveFocus()
        keyClick(Qt.Key_Down)
        verify(page.list.activeFocus, "the list takes the focus")
        verify(find(page, "list0").activeFocus, "its current item has it")
        keyClick(Qt.Key_Right)
        verify(find(page, "list1").activeFocus, "the list moves by itself")
        keyClick(Qt.Key_Right)
        verify(find(page, "list2").activeFocus)
        keyClick(Qt.Key_Right)
        verify(page.after.activeFocus, "at its edge the list hands over")
    }

    function test_spaceActivatesATileButTypesInAField() {
        const page = createTemporaryObject(board, testCase.parent)
        find(page, "row1").forceActiveFocus()
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Select)
        compare(page.taps, ["row1", "row1", "row1"])

        page.field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function() { return page.input.activeFocus })
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_B)
        compare(page.input.text, "a b")
        compare(page.taps.length, 3)
    }

    function test_tvFieldEditingMachine() {
        const page = createTemporaryObject(board, testCase.parent)
        find(page, "row0").forceActiveFocus()
        keyClick(Qt.Key_Up)
        verify(page.field.activeFocus, "arrows stop on the ring")
        verify(!page.field.editing)
        verify(page.field.lit)
        verify(page.field.waiting)

        keyClick(Qt.Key_Enter)
        tryVerify(function() { return page.input.activeFocus })
        verify(page.field.editing)
        verify(!page.field.waiting)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Escape)
        verify(!page.field.editing, "Escape leaves editing")
        verify(page.field.activeFocus, "and keeps the ring")
        verify(page.field.lit)
        keyClick(Qt.Key_Return)
        tryVerify(function() { return page.input.activeFocus })
        compare(page.input.text, "x", "the text is as it was")

        keyClick(Qt.Key_Down)
        verify(!page.field.editing)
        verify(find(page, "row1").activeFocus, "arrow down leaves and moves to the control below (the nearest centre)")
        keyClick(Qt.Key_Y)
        compare(page.input.text, "x")
        keyClick(Qt.Key_Up)
        verify(page.field.activeFocus && !page.field.editing)
    }

    // A desktop user tabs to a field and types: the first character starts editing and is kept.
    Component {
        id: form
        Column {
            property alias first: first
            property alias second: second
            property alias firstInput: firstInput
            property alias secondInput: secondInput
            x: 20
            y: 20
            spacing: 20
            TvField {
                id: first
                width: 300; height: 40
                TextField { id: firstInput; anchors.fill: parent }
            }
            TvField {
                id: second
                width: 300; height: 40
                TextField { id: secondInput; anchors.fill: parent; text: "ab" }
            }
        }
    }

    function test_typingOnAFocusedFieldStartsEditingWithThatCharacter() {
        const page = createTemporaryObject(form, testCase.parent)
        page.first.forceActiveFocus(Qt.TabFocusReason)
        verify(page.first.waiting && !page.first.editing)
        const layer = find(page.first, "focusLayer")
        tryVerify(function() { return layer.opacity > 0 }, 5000, "focused, not editing: the field is tinted")

        // Keys that type nothing pass on and leave the field as it was.
        keyClick(Qt.Key_A, Qt.ControlModifier)
        keyClick(Qt.Key_F5)
        verify(!page.first.editing, "no character, no editing")
        compare(page.firstInput.text, "")

        keyClick(Qt.Key_H)
        verify(page.first.editing, "a typed character starts editing")
        verify(page.firstInput.activeFocus)
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_1)
        compare(page.firstInput.text, "hi1", "nothing typed is lost")
        tryVerify(function() { return layer.opacity === 0 }, 5000, "editing: the outline alone")
        verify(page.first.lit)

        // Tab goes to the next field's ring (the text inside is not in the order while not
        // editing); typing goes on there, after the text it has.
        keyClick(Qt.Key_Tab)
        verify(!page.first.editing, "leaving the text ends editing")
        verify(page.second.activeFocus, "the next ring, not " + testCase.Window.window.activeFocusItem)
        verify(page.second.waiting)
        keyClick(Qt.Key_C)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_D)
        compare(page.secondInput.text, "abc d")
        compare(page.firstInput.text, "hi1")

        // Back on the ring by Escape, a blank starts editing too.
        keyClick(Qt.Key_Escape)
        verify(page.second.waiting)
        keyClick(Qt.Key_Space)
        verify(page.second.editing)
        compare(page.secondInput.text, "abc d ")
    }

    function test_clickingIntoAFieldEditsAndClickingElsewhereEnds() {
        const page = createTemporaryObject(board, testCase.parent)
        mouseClick(page.input)
        verify(page.input.activeFocus)
        verify(page.field.editing, "a click edits at once")
        mouseClick(find(page, "row2"))
        verify(!page.field.editing)
        verify(find(page, "row2").activeFocus, "a click moves the focus to what was clicked")
        compare(page.taps, ["row2"])
        keyClick(Qt.Key_Left)
        verify(find(page, "row1").activeFocus, "the arrows go on from there")
    }

    function test_aFocusedItemScrollsToItsAlignment() {
        const view = createTemporaryObject(scroller, testCase.parent)
        find(view, "item0").forceActiveFocus()
        for (let i = 0; i < 10; ++i)
            keyClick(Qt.Key_Down)
        verify(find(view, "item10").activeFocus)
        // Centred: 10 * 50 - (200 - 50) / 2.
        tryCompare(view, "contentY", 425)
        for (let i = 0; i < 10; ++i)
            keyClick(Qt.Key_Down)
        verify(find(view, "item19").activeFocus)
        tryCompare(view, "contentY", 800, 5000, "never past the end")
    }

    // A click on a card half shown at the edge of its view brings it into view; a click on a
    // card in full view leaves the view where it is.
    function test_aClickedCardHalfShownComesIntoView() {
        const view = createTemporaryObject(scroller, testCase.parent)
        view.contentY = 25
        const half = find(view, "item4") // from 175 to 225 of a view 200 high
        mouseClick(view, 150, 190)
        verify(half.activeFocus)
        tryCompare(view, "contentY", 125) // centred: 4 * 50 - (200 - 50) / 2
        mouseClick(view, 150, 100)
        verify(find(view, "item4").activeFocus)
        wait(0)
        compare(view.contentY, 125)
    }

    // The outline shows while the keys drive and never after a click: on cards and on the
    // buttons, the filled one too, where it stands out around the button in the focus colour.
    Component {
        id: marked
        Row {
            property alias card: card
            property alias filled: filled
            property alias icon: icon
            spacing: 20
            padding: 20
            FocusableItem { id: card; objectName: "card"; width: 80; height: 50 }
            AppButton { id: filled; text: "Play S01E01"; highlighted: true }
            IconButton { id: icon; width: 48; height: 48; tooltip: "Play" }
        }
    }

    function litOf(item) {
        const outline = findChild(item, "focusOutline")
        return outline !== null && outline.lit
    }

    function test_theOutlineFollowsTheKeysNotTheClicks() {
        const row = createTemporaryObject(marked, testCase.parent)
        for (const which of ["card", "filled", "icon"]) {
            const item = row[which]
            mouseClick(item)
            verify(item.activeFocus, which)
            verify(!litOf(item), which + ": no outline after a click")
            // The focus handed back after a click (a sheet closed by one) stays unmarked.
            item.focus = false
            item.forceActiveFocus(Qt.PopupFocusReason)
            verify(!litOf(item), which + ": none when the focus comes back")
            // Reached by the keys: away to a neighbour and back.
            keyClick(which === "card" ? Qt.Key_Right : Qt.Key_Left)
            verify(!item.activeFocus, which)
            keyClick(which === "card" ? Qt.Key_Left : Qt.Key_Right)
            verify(item.activeFocus, which)
            verify(litOf(item), which + ": outlined when reached by the keys")
        }
        // The filled button's outline is drawn around it in the focus colour, which reads on
        // the page, not a shade of the button's own colour.
        row.filled.forceActiveFocus(Qt.TabFocusReason)
        const outline = findChild(row.filled, "focusOutline")
        compare(outline.border.color, AppTheme.focusOutline)
        const image = grabImage(row)
        const at = row.filled.mapToItem(row, 0, row.filled.height / 2)
        const ring = image.pixel(at.x + row.filled.leftInset - 2, at.y)
        compare(Qt.colorEqual(ring, AppTheme.focusOutline), true, "the outline stands beside the button: " + ring)
    }
}
