/*
 * Checks how input devices turn reported presses, text and scrolling into what a program reads.
 * Reports such as ButtonDown, AddText and AddScroll are held as pending input, and Poll moves them
 * into the visible state, so most tests report first, poll next and then read. The handler tests
 * follow ownership: an InputHandler frees the devices it accepted and clones them when copied.
 * CountedDevice makes that visible through a shared count of live instances, which each test using
 * it sets to 0 at its start.
 */
#include "ulm/io/hid/InputHandler.h"
#include "ulm/io/hid/Keyboard.h"
#include "ulm/io/hid/Mouse.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ulm;

namespace
{

// A device subclass that counts its live instances, so ownership mistakes show as a wrong count
// (and as a double free or leak under the sanitizers).
struct CountedDevice : HID
{
    static inline int alive = 0;

    CountedDevice(UInt_64 id) : HID(7, "Counted", id) { ++alive; }
    // Has to be written out: the implicit copy constructor would not raise the count, while the
    // destructor would still lower it.
    CountedDevice(const CountedDevice& other) : HID(other) { ++alive; }
    ~CountedDevice() override { --alive; }
    // The caller owns the returned object. Building it through the copy constructor keeps both the
    // subclass and the device's states.
    HID* Clone() const override { return new CountedDevice(*this); }
};

// A handler that reports itself initialized, to reach the release path the base refuses.
struct ReadyHandler : InputHandler
{
    bool IsInitialized() const override { return true; }
};

const Button a("A");
const Button b("B");

} // namespace

TEST(HID, TransitionTableOverTwoPolls)
{
    struct Case
    {
        State start;
        bool pressed;
        State afterOne;
        State afterTwo;
    };
    // Covers all four start states with the button held and not held. RELEASED is the one start
    // from which a held button passes through TOUCHED; from JUST_RELEASED it goes straight to
    // PRESSED.
    const Case cases[] = {
        {State::RELEASED, true, State::TOUCHED, State::PRESSED},
        {State::JUST_RELEASED, true, State::PRESSED, State::PRESSED},
        {State::PRESSED, true, State::PRESSED, State::PRESSED},
        {State::TOUCHED, true, State::PRESSED, State::PRESSED},
        {State::PRESSED, false, State::JUST_RELEASED, State::RELEASED},
        {State::TOUCHED, false, State::JUST_RELEASED, State::RELEASED},
        {State::RELEASED, false, State::RELEASED, State::RELEASED},
        {State::JUST_RELEASED, false, State::RELEASED, State::RELEASED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << UInt_32(c.start) << " pressed " << c.pressed);
        HID dev(1, "Pad", 1);
        ButtonState bs(a, c.start);
        // Must follow the construction, because a ButtonState derives its raw level from the start
        // state: TOUCHED, for example, starts out pressed.
        bs.SetPressed(c.pressed);
        ASSERT_TRUE(dev.AddState(bs));
        dev.Poll();
        EXPECT_EQ(dev.GetState(a)->GetState(), c.afterOne);
        dev.Poll();
        EXPECT_EQ(dev.GetState(a)->GetState(), c.afterTwo);
        EXPECT_EQ(dev.GetState(a)->IsPressed(), c.pressed) << "a poll must not change the raw level";
    }
}

// Each step makes at most one report and then exactly one poll, so the wanted state is the one
// seen after that poll.
TEST(HID, PressAndReleaseSequences)
{
    struct Step
    {
        enum
        {
            DOWN,
            UP,
            NONE
        } report;
        State after;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"press, hold, release",
         {{Step::DOWN, State::TOUCHED},
          {Step::NONE, State::PRESSED},
          {Step::UP, State::JUST_RELEASED},
          {Step::NONE, State::RELEASED}}},
        {"first seen released", {{Step::UP, State::RELEASED}, {Step::NONE, State::RELEASED}}},
        {"pressed again right after release skips touched",
         {{Step::DOWN, State::TOUCHED}, {Step::UP, State::JUST_RELEASED}, {Step::DOWN, State::PRESSED}}},
        {"tap within one poll still reads touched then released",
         {{Step::DOWN, State::TOUCHED}, {Step::UP, State::JUST_RELEASED}, {Step::NONE, State::RELEASED}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HID dev(1, "Keys", 3);
        // NONE reports nothing, so the raw level stays as it was and the poll alone moves the
        // state on, such as TOUCHED to PRESSED.
        for (const Step& s : c.steps)
        {
            if (s.report == Step::DOWN)
                dev.ButtonDown(a);
            else if (s.report == Step::UP)
                dev.ButtonUp(a);
            dev.Poll();
            // Stops here if the first report did not create a state, since the next line
            // dereferences the pointer.
            ASSERT_NE(dev.GetState(a), nullptr);
            EXPECT_EQ(dev.GetState(a)->GetState(), s.after);
        }
    }
}

TEST(HID, ReportsChangeOnlyTheRawLevelUntilThePoll)
{
    HID dev(1, "Keys", 3);
    dev.ButtonDown(a);
    ASSERT_NE(dev.GetState(a), nullptr);
    // A button first seen going down starts as RELEASED with its level pressed, which is what lets
    // the next poll yield TOUCHED.
    EXPECT_EQ(dev.GetState(a)->GetState(), State::RELEASED);
    EXPECT_TRUE(dev.GetState(a)->IsPressed());
    dev.ButtonUp(b);
    // A button first seen going up starts as JUST_RELEASED, so the next poll makes it RELEASED and
    // no release is reported for a press that was never seen.
    EXPECT_EQ(dev.GetState(b)->GetState(), State::JUST_RELEASED);
    EXPECT_FALSE(dev.GetState(b)->IsPressed());
}

TEST(HID, QueriesByStateClass)
{
    HID dev(1, "Keys", 3);
    const Button c("C");
    dev.ButtonDown(a); // touched after the poll
    dev.ButtonUp(b);   // released after the poll
    dev.ButtonDown(c);
    // After this poll a and c are TOUCHED and b is RELEASED. The second poll then takes a to
    // PRESSED and c to JUST_RELEASED, so one device holds three different states for the queries.
    dev.Poll();
    dev.ButtonUp(c); // c: touched -> just released
    dev.ButtonDown(a);
    dev.Poll(); // a pressed, b released, c just released

    // Queries return a pointer to the device's own state, not a copy, so addresses can be
    // compared.
    EXPECT_EQ(dev.IsDown(a), dev.GetState(a));
    EXPECT_EQ(dev.IsTouched(a), nullptr);
    EXPECT_EQ(dev.IsUp(a), nullptr);
    EXPECT_EQ(dev.IsUp(b), dev.GetState(b));
    EXPECT_EQ(dev.IsJustReleased(b), nullptr);
    EXPECT_EQ(dev.IsJustReleased(c), dev.GetState(c));
    // Up takes in both RELEASED and JUST_RELEASED, so c answers to both queries, while b, released
    // for longer, answers only to IsUp.
    EXPECT_EQ(dev.IsUp(c), dev.GetState(c));
    // A button that was never reported gives null, so callers must check the result before using
    // it.
    EXPECT_EQ(dev.IsDown(Button("unknown")), nullptr);

    EXPECT_EQ(dev.IsDown(), dev.GetState(a));
    EXPECT_EQ(dev.IsUp(), dev.GetState(b)) << "the first in order wins";
    EXPECT_EQ(dev.IsJustReleased(), dev.GetState(c));
    EXPECT_EQ(dev.IsTouched(), nullptr);

    // Holds b and then c, the same order in which IsUp() without a button picks b first.
    Vector<const ButtonState*, UInt_64> up = dev.GetAllUp();
    ASSERT_EQ(up.Size(), 2u);
    EXPECT_EQ(up[0], dev.GetState(b));
    EXPECT_EQ(up[1], dev.GetState(c));
    EXPECT_EQ(up.Stride(), 4u);
    EXPECT_EQ(dev.GetAllDown().Size(), 1u);
    EXPECT_EQ(dev.GetAllTouched().Size(), 0u);
    EXPECT_EQ(dev.GetAllJustReleased().Size(), 1u);

    HID empty;
    EXPECT_EQ(empty.GetAllDown().Size(), 0u);
    EXPECT_EQ(empty.IsDown(), nullptr);
}

TEST(HID, ButtonsWithEqualHashesAreTheSameButton)
{
    const Button first("glbvs");
    const Button second("yacxa");
    // Stops the test if the two names no longer share a hash, because everything after it would
    // then prove nothing.
    ASSERT_EQ(first.GetHash(), second.GetHash()) << "the fixture needs a real hash collision";
    EXPECT_TRUE(first == second);
    EXPECT_EQ(Button().GetHash(), 0u);

    HID dev(1, "Keys", 3);
    dev.ButtonDown(first);
    EXPECT_TRUE(dev.HasState(second));
    // Refused because a state with that hash exists, and the stored one is not overwritten. Had
    // PRESSED replaced it, the release and poll below would give JUST_RELEASED instead of
    // RELEASED.
    EXPECT_FALSE(dev.AddState(ButtonState(second, State::PRESSED)));
    dev.ButtonUp(second);
    dev.Poll();
    EXPECT_EQ(dev.GetState(first)->GetState(), State::RELEASED);
    EXPECT_EQ(dev.GetAllUp().Size(), 1u) << "one state for both names";
    // The name stays the one reported first, even when the state is looked up by the other name.
    EXPECT_EQ(dev.GetState(second)->GetButton().GetName(), first.GetName());
}

TEST(HID, CopiesAndMoves)
{
    HID dev(4, "Pad", 9);
    dev.ButtonDown(a);
    HID copy(dev);
    copy.ButtonUp(a);
    EXPECT_TRUE(dev.GetState(a)->IsPressed()) << "copies keep their own states";
    // Equality ignores button states: the copies now differ in the level of a but still compare
    // equal.
    EXPECT_TRUE(copy == dev);
    EXPECT_EQ(copy.GetName(), Str_8("Pad"));

    HID moved(std::move(dev));
    EXPECT_EQ(moved.GetId(), 9u);
    EXPECT_TRUE(moved.IsValid());
    // The moved-from device is read on purpose: a move must reset its id and type to 0, which
    // makes it invalid.
    EXPECT_EQ(dev.GetId(), 0u);
    EXPECT_EQ(dev.GetType(), 0u);
    EXPECT_FALSE(dev.IsValid());

    HID other(1, "Other", 2);
    EXPECT_TRUE(other != moved);
    other = moved;
    EXPECT_TRUE(other == moved);
    EXPECT_TRUE(other == UInt_64(9));
    // Self-assignment must keep the states; clearing them before copying would lose the button
    // checked below.
    other = other;
    EXPECT_TRUE(other.HasState(a));
}

TEST(ButtonState, DefaultsAndThreshold)
{
    ButtonState bs;
    EXPECT_EQ(bs.GetState(), State::RELEASED);
    EXPECT_FALSE(bs.IsPressed());
    EXPECT_FLOAT_EQ(bs.GetThreshold(), 1.0f);
    bs.SetThreshold(0.25f);
    EXPECT_FLOAT_EQ(bs.GetThreshold(), 0.25f);
    // A ButtonState can be compared with a button or with a State, each looking at that part
    // alone.
    EXPECT_TRUE(bs == Button());
    EXPECT_TRUE(bs == State::RELEASED);

    ButtonState made(a, State::TOUCHED);
    // TOUCHED sets the raw level too, so a state made this way does not start releasing at its
    // first poll.
    EXPECT_TRUE(made.IsPressed());
    EXPECT_FLOAT_EQ(made.GetThreshold(), 1.0f);
    EXPECT_TRUE(made != b);
}

TEST(InputHandler, AddDeviceRefusesADuplicateIdWithoutTakingIt)
{
    CountedDevice::alive = 0;
    // Created outside the handler's scope so that it can be checked after the handler is gone.
    CountedDevice* rejected = new CountedDevice(1);
    {
        InputHandler ih("Input");
        EXPECT_TRUE(ih.AddDevice(new CountedDevice(1)));
        EXPECT_TRUE(ih.AddDevice(new CountedDevice(2)));
        // A refusal leaves ownership with the caller, which is why this test deletes the device
        // itself at the end.
        EXPECT_FALSE(ih.AddDevice(rejected));
        EXPECT_FALSE(ih.AddDevice(nullptr));
        EXPECT_NE(ih.GetDevice(1), rejected);
        EXPECT_TRUE(ih.HasDevice(2));
        EXPECT_FALSE(ih.HasDevice(3));
        // Both accepted devices have type 7, and the lookup returns the one added first.
        EXPECT_EQ(ih.GetDeviceByType(7), ih.GetDevice(1));
        EXPECT_EQ(ih.GetDeviceByType(8), nullptr);
        // Two devices held by the handler plus the refused one.
        EXPECT_EQ(CountedDevice::alive, 3);
    }
    EXPECT_EQ(CountedDevice::alive, 1) << "the handler frees what it holds, not the refused device";
    EXPECT_EQ(rejected->GetId(), 1u);
    delete rejected;
    EXPECT_EQ(CountedDevice::alive, 0);
}

TEST(InputHandler, CopiesOwnIndependentClones)
{
    CountedDevice::alive = 0;
    {
        InputHandler source("Input");
        source.AddDevice(new CountedDevice(5));
        InputHandler copy(source);
        // One device in the source and one clone in the copy.
        EXPECT_EQ(CountedDevice::alive, 2);
        ASSERT_NE(copy.GetDevice(5), source.GetDevice(5));
        EXPECT_NE(dynamic_cast<CountedDevice*>(copy.GetDevice(5)), nullptr) << "cloned as the subclass";

        copy.GetDevice(5)->ButtonDown(a);
        // The press was reported to the clone alone; shared states would show it in the source
        // too.
        EXPECT_FALSE(source.GetDevice(5)->HasState(a));

        InputHandler assigned("Other");
        assigned.AddDevice(new CountedDevice(6));
        assigned = copy;
        // Source, copy and assigned now hold one device each. If device 6 had not been freed, the
        // count would be 4.
        EXPECT_EQ(CountedDevice::alive, 3) << "assignment frees the devices it held";
        // The handler's identity is copied along with its devices, so it no longer has the hash of
        // "Other".
        EXPECT_EQ(assigned.GetHashId(), Str_8("Input").Hash_64());
        EXPECT_TRUE(assigned.GetDevice(5)->HasState(a));
        // Freeing the held devices before cloning would destroy the very devices to be copied.
        assigned = assigned;
        EXPECT_EQ(CountedDevice::alive, 3);

        InputHandler moved(std::move(assigned));
        // A move hands the devices over without cloning and leaves the old handler with hash 0 and
        // no devices.
        EXPECT_EQ(assigned.GetHashId(), 0u);
        EXPECT_FALSE(assigned.HasDevice(5));
        EXPECT_TRUE(moved.HasDevice(5));
        EXPECT_TRUE(moved == Str_8("Input").Hash_64());
        source = std::move(moved);
        // Move assignment frees the device that source held before, so 3 drops to 2: one in source
        // and one in copy.
        EXPECT_EQ(CountedDevice::alive, 2);
    }
    EXPECT_EQ(CountedDevice::alive, 0);
}

TEST(InputHandler, PollResetAndRelease)
{
    CountedDevice::alive = 0;
    InputHandler base;
    EXPECT_EQ(base.GetHashId(), 0u);
    EXPECT_TRUE(base.Initialize()) << "not yet initialized";
    base.AddDevice(new CountedDevice(1));
    base.GetDevice(1)->ButtonDown(a);
    base.Poll();
    base.Poll();
    // The first poll gives TOUCHED and the second PRESSED.
    EXPECT_EQ(base.GetDevice(1)->GetState(a)->GetState(), State::PRESSED);
    base.ResetAllStates();
    // The reset clears only the raw level, so the held button goes through JUST_RELEASED at the
    // next poll as in an ordinary release.
    base.Poll();
    EXPECT_EQ(base.GetDevice(1)->GetState(a)->GetState(), State::JUST_RELEASED);

    EXPECT_FALSE(base.Release()) << "the base handler is never initialized";
    // A refused release must leave the devices in place.
    EXPECT_TRUE(base.HasDevice(1));

    ReadyHandler ready;
    ready.AddDevice(new CountedDevice(2));
    EXPECT_FALSE(ready.Initialize());
    EXPECT_TRUE(ready.Release());
    EXPECT_FALSE(ready.HasDevice(2));
    // Release freed device 2 at once, without waiting for the destructor; the one left belongs to
    // base.
    EXPECT_EQ(CountedDevice::alive, 1);
}

// What a keyboard reports changes only when it is polled: the text typed and the modifiers set since the
// poll before, besides the button states.
TEST(Keyboard, TextAndModifiersChangeOncePerPoll)
{
    Keyboard kb;
    EXPECT_EQ(kb.GetType(), Keyboard::deviceType);
    EXPECT_EQ(kb.GetId(), Keyboard::deviceId);
    EXPECT_STREQ(static_cast<const char*>(kb.GetName()), "Keyboard");

    kb.ButtonDown(Button("Return"));
    kb.AddText("a");
    // These are the two bytes of one UTF-8 character; pending text is joined byte after byte and
    // must keep them together.
    kb.AddText("\xC3\xA9");
    kb.SetModifiers(static_cast<UInt_32>(Modifier::SHIFT) | static_cast<UInt_32>(Modifier::CONTROL));
    EXPECT_EQ(kb.GetText().Size(), 0u) << "not before the poll";
    EXPECT_EQ(kb.GetModifiers(), 0u);

    kb.Poll();
    EXPECT_STREQ(static_cast<const char*>(kb.GetText()), "a\xC3\xA9");
    // The two modifier bits combined give 5, which does not contain the bit for ALT.
    EXPECT_EQ(kb.GetModifiers(), 5u);
    EXPECT_TRUE(kb.HasModifier(Modifier::CONTROL));
    EXPECT_FALSE(kb.HasModifier(Modifier::ALT));
    EXPECT_EQ(kb.GetState(Button("Return"))->GetState(), State::TOUCHED);

    kb.AddText("b");
    kb.Poll();
    // The poll replaces the visible text instead of adding to it, so the earlier text is gone.
    EXPECT_STREQ(static_cast<const char*>(kb.GetText()), "b");
    kb.Poll();
    EXPECT_EQ(kb.GetText().Size(), 0u) << "each poll shows only what came since the one before";
    EXPECT_EQ(kb.GetModifiers(), 5u) << "modifiers stay until they change";
    EXPECT_EQ(kb.GetState(Button("Return"))->GetState(), State::PRESSED);
}

TEST(Mouse, ScrollingAddsUpUntilThePoll)
{
    Mouse mouse;
    EXPECT_EQ(mouse.GetType(), Mouse::deviceType);
    EXPECT_EQ(mouse.GetId(), Mouse::deviceId);
    mouse.AddScroll(Vec2_f(0, 15));
    mouse.AddScroll(Vec2_f(-2.5f, 1));
    // Pending scroll stays invisible until the poll, like the keyboard's text.
    EXPECT_EQ(mouse.GetScroll().y, 0);
    mouse.Poll();
    EXPECT_EQ(mouse.GetScroll().x, -2.5f);
    // Both reports are summed per axis: 15 + 1 = 16 for y and 0 - 2.5 for x.
    EXPECT_EQ(mouse.GetScroll().y, 16);
    mouse.Poll();
    // With nothing new reported, the poll sets the scroll back to zero instead of repeating the
    // last amount.
    EXPECT_EQ(mouse.GetScroll().x, 0);
    EXPECT_EQ(mouse.GetScroll().y, 0);
}

// A handler's copy clones the whole devices: a keyboard stays a keyboard with its own pending text.
TEST(Keyboard, HandlerCopiesAreWholeKeyboards)
{
    InputHandler source;
    ASSERT_TRUE(source.AddDevice(new Keyboard()));
    ASSERT_TRUE(source.AddDevice(new Mouse()));
    // Text and scroll are added but not polled before the copy, so the clones have to carry over
    // pending input as well.
    static_cast<Keyboard*>(source.GetDevice(Keyboard::deviceId))->AddText("x");
    static_cast<Mouse*>(source.GetDevice(Mouse::deviceId))->AddScroll(Vec2_f(0, 3));

    InputHandler copy(source);
    // The checked cast gives null if the clone was cut down to a plain HID, which the assertion
    // below catches.
    Keyboard* kb = dynamic_cast<Keyboard*>(copy.GetDevice(Keyboard::deviceId));
    Mouse* mouse = dynamic_cast<Mouse*>(copy.GetDeviceByType(Mouse::deviceType));
    ASSERT_NE(kb, nullptr);
    ASSERT_NE(mouse, nullptr);
    kb->AddText("y");
    copy.Poll();
    // The clone adds "y" to the inherited "x". The source, polled later, must still show only "x",
    // so the pending text is not shared.
    EXPECT_STREQ(static_cast<const char*>(kb->GetText()), "xy");
    EXPECT_EQ(mouse->GetScroll().y, 3);
    source.Poll();
    EXPECT_STREQ(static_cast<const char*>(static_cast<Keyboard*>(source.GetDevice(Keyboard::deviceId))->GetText()),
                 "x");
}
