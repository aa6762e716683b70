// The game pad's A button reaches the focused item as the Select key; a pad plugged in after the
// start is picked up. The pad is SDL's virtual one, so no hardware is needed.
#include "ui/quick/gamepad.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#ifdef TAVRIN_HAVE_SDL2
#include <SDL.h>

using namespace tavrin;

namespace {

class KeyRecorder : public QQuickItem {
public:
    QList<int> pressed;
    QList<int> released;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed << e->key(); }
    void keyReleaseEvent(QKeyEvent* e) override { released << e->key(); }
};

class VirtualPad {
public:
    VirtualPad()
    {
        _index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
        _joystick = _index >= 0 ? SDL_JoystickOpen(_index) : nullptr;
    }
    ~VirtualPad()
    {
        if (_joystick)
            SDL_JoystickClose(_joystick);
        if (_index >= 0)
            SDL_JoystickDetachVirtual(_index);
    }
    bool ok() const { return _joystick; }
    void press(SDL_GameControllerButton button)
    {
        SDL_JoystickSetVirtualButton(_joystick, button, 1);
    }
    void release(SDL_GameControllerButton button)
    {
        SDL_JoystickSetVirtualButton(_joystick, button, 0);
    }

private:
    int _index = -1;
    SDL_Joystick* _joystick = nullptr;
};

} // namespace

TEST(Gamepad, TheAButtonActivatesTheFocusedItemAndOtherButtonsDoNothing)
{
    QQuickWindow window;
    auto* recorder = new KeyRecorder;
    recorder->setParentItem(window.contentItem());
    recorder->setFocus(true);
    window.show();
    recorder->forceActiveFocus();

    Gamepad pad(&window);
    ASSERT_TRUE(pad.available());
    // Plugged in after the start: the next poll opens it.
    VirtualPad plugged;
    ASSERT_TRUE(plugged.ok());
    pad.poll();

    plugged.press(SDL_CONTROLLER_BUTTON_B);
    plugged.press(SDL_CONTROLLER_BUTTON_DPAD_UP);
    pad.poll();
    EXPECT_TRUE(recorder->pressed.isEmpty());

    plugged.press(SDL_CONTROLLER_BUTTON_A);
    pad.poll();
    EXPECT_EQ(recorder->pressed, QList<int>{Qt::Key_Select});
    EXPECT_EQ(recorder->released, QList<int>{Qt::Key_Select});

    // Holding the button is one activation; the next press is another.
    pad.poll();
    plugged.release(SDL_CONTROLLER_BUTTON_A);
    pad.poll();
    plugged.press(SDL_CONTROLLER_BUTTON_A);
    pad.poll();
    EXPECT_EQ(recorder->pressed, (QList<int>{Qt::Key_Select, Qt::Key_Select}));
}
#endif
