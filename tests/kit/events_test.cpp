// events_test.cpp: the kit's pointer and key queues — order, bound, drop-oldest, flush, close.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kit/event_queues.h"
#include "kit/kit.h"

namespace {

// Builds a press rather than a move, because moves in a row fold into one event. The overflow test
// needs every push to take a place of its own.
kit::pointer_event press_at(int32_t x, int32_t y, uint32_t flags = kit::button_left) {
    kit::pointer_event event;
    event.x = x;
    event.y = y;
    event.kind = kit::pointer_down;
    event.flags = flags;
    return event;
}

kit::key_event key_down(uint32_t code) {
    return {code, kit::key_down};
}

class EventQueues : public ::testing::Test {
  protected:
    // The queues are state behind free functions, shared by all tests, so each test starts with an
    // open window and both queues empty. Passing true opens the window; false, as in TearDown,
    // closes it.
    void SetUp() override { kit::reset_events(true); }
    void TearDown() override { kit::reset_events(false); }
};

TEST_F(EventQueues, EventsComeOutInTheOrderTheyWentIn) {
    kit::push_pointer_event(press_at(1, 2));
    // This move survives as an event of its own because a press comes before it and a release
    // after it, so it has no other move to fold into.
    kit::push_pointer_event({3, 4, kit::pointer_move, 0});
    kit::push_pointer_event({-5, 400, kit::pointer_up, kit::button_right});
    kit::push_key_event(key_down(87));
    kit::push_key_event(key_down(0));  // a key without a code is an event all the same
    kit::push_key_event({87, kit::key_up});

    const kit::pointer_event first = kit::read_pointer_event();
    EXPECT_EQ(first.kind, kit::pointer_down);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 2);
    EXPECT_EQ(first.flags, kit::button_left);
    const kit::pointer_event second = kit::read_pointer_event();
    EXPECT_EQ(second.kind, kit::pointer_move);
    EXPECT_EQ(second.flags, 0u);
    const kit::pointer_event third = kit::read_pointer_event();
    EXPECT_EQ(third.kind, kit::pointer_up);
    EXPECT_EQ(third.x, -5);
    EXPECT_EQ(third.y, 400);
    EXPECT_EQ(third.flags, kit::button_right);
    EXPECT_FALSE(kit::pointer_event_queued());

    // The key queue is separate: reading three pointer events took none of the keys.
    ASSERT_TRUE(kit::key_event_queued());
    EXPECT_EQ(kit::read_key_event().code, 87u);
    // The code 0 alone would prove little here; the kind is what tells a real event from the read
    // of an empty queue.
    const kit::key_event uncoded = kit::read_key_event();
    EXPECT_EQ(uncoded.kind, kit::key_down);
    EXPECT_EQ(uncoded.code, 0u);
    EXPECT_EQ(kit::read_key_event().kind, kit::key_up);
    EXPECT_FALSE(kit::key_event_queued());
}

// Each queue as the overflow test drives it: events numbered i in, their numbers back out.
struct queue_case {
    const char* name;
    void (*push)(int i);
    int (*read)();  // the number of the oldest event, removed
    bool (*queued)();
    // This removes an event just as read does, so a caller can't use both on the same event. The
    // overflow test calls it once the queue should be empty.
    uint32_t (*read_kind)();  // the kind of the oldest event, removed
};

// Each reader undoes its push. Pointer event 3 goes in at (3, -3), so a mixed-up x and y shows;
// key event 3 goes in as code 1003 and comes back as 3.
const queue_case queue_cases[] = {
    {"pointer", [](int i) { kit::push_pointer_event(press_at(i, -i)); },
     [] {
         const kit::pointer_event event = kit::read_pointer_event();
         EXPECT_EQ(event.y, -event.x);
         return static_cast<int>(event.x);
     },
     kit::pointer_event_queued, [] { return kit::read_pointer_event().kind; }},
    {"key", [](int i) { kit::push_key_event(key_down(1000 + static_cast<uint32_t>(i))); },
     [] { return static_cast<int>(kit::read_key_event().code) - 1000; }, kit::key_event_queued,
     [] { return kit::read_key_event().kind; }},
};

TEST_F(EventQueues, AFullQueueDropsItsOldestEvent) {
    for (const queue_case& queue : queue_cases) {
        // One too many tests the first drop, five tests that dropping goes on one event at a time.
        for (const int extra : {1, 5}) {
            SCOPED_TRACE(testing::Message() << queue.name << " queue, " << extra << " too many");
            kit::reset_events(true);
            // With a limit of L and 5 extra, 0 to L + 4 go in, 0 to 4 are dropped, and the L
            // events from 5 to L + 4 remain.
            for (int i = 0; i < kit::event_queue_limit + extra; ++i) queue.push(i);
            // The first `extra` events are gone; the rest come out in order, then it is empty.
            for (int i = extra; i < kit::event_queue_limit + extra; ++i) {
                ASSERT_TRUE(queue.queued()) << i;
                EXPECT_EQ(queue.read(), i);
            }
            EXPECT_FALSE(queue.queued());
            // Reading past the end must still return, with kind zero.
            EXPECT_EQ(queue.read_kind(), 0u);
        }
    }
}

kit::pointer_event move_to(int32_t x, int32_t y) {
    return {x, y, kit::pointer_move, 0};
}

// What the game reads of a run of moves: the last one before each press, release or key.
TEST_F(EventQueues, MovesFoldIntoTheLatestButNeverAcrossAPressAReleaseOrAKey) {
    // Three times the limit in moves must take one place: the last has x = 3 * limit - 1, and
    // nothing overflows.
    for (int i = 0; i < 3 * kit::event_queue_limit; ++i) kit::push_pointer_event(move_to(i, 1));
    kit::push_pointer_event(press_at(5, 5));
    kit::push_pointer_event(move_to(6, 6));
    kit::push_pointer_event(move_to(7, 7));
    kit::push_pointer_event({8, 8, kit::pointer_up, kit::button_left});
    kit::push_pointer_event(move_to(9, 9));
    // The key goes to the other queue, yet it must end the run of moves. So 9 stays, and 10 folds
    // into 11 rather than all three becoming one.
    kit::push_key_event(key_down(68));
    kit::push_pointer_event(move_to(10, 10));
    kit::push_pointer_event(move_to(11, 11));

    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {kit::pointer_move, 3 * kit::event_queue_limit - 1},
        {kit::pointer_down, 5},
        {kit::pointer_move, 7},
        {kit::pointer_up, 8},
        {kit::pointer_move, 9},
        {kit::pointer_move, 11}};
    std::vector<std::pair<uint32_t, int32_t>> read;
    // Draining to the end makes a surplus event fail the comparison as surely as a missing one.
    while (kit::pointer_event_queued()) {
        const kit::pointer_event event = kit::read_pointer_event();
        read.emplace_back(event.kind, event.x);
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(kit::read_key_event().code, 68u);
}

TEST_F(EventQueues, AnEmptyQueueReadsAsKindZero) {
    EXPECT_FALSE(kit::pointer_event_queued());
    EXPECT_FALSE(kit::key_event_queued());
    const kit::pointer_event pointer = kit::read_pointer_event();
    EXPECT_EQ(pointer.kind, kit::pointer_none);
    EXPECT_EQ(pointer.flags, 0u);
    EXPECT_EQ(kit::read_key_event().kind, kit::key_none);
}

TEST_F(EventQueues, FlushDropsEveryKeyEventAndNoPointerEvent) {
    for (uint32_t code : {87u, 65u, 83u}) kit::push_key_event(key_down(code));
    // Pushed before the flush, so that a flush reaching into the pointer queue would lose it.
    kit::push_pointer_event(press_at(7, 8));
    kit::flush_key_events();
    EXPECT_FALSE(kit::key_event_queued());
    EXPECT_EQ(kit::read_key_event().kind, kit::key_none);
    ASSERT_TRUE(kit::pointer_event_queued());
    EXPECT_EQ(kit::read_pointer_event().x, 7);
    // The queue works as before after a flush.
    kit::push_key_event(key_down(68));
    EXPECT_EQ(kit::read_key_event().code, 68u);
}

TEST_F(EventQueues, ReadersGiveKindZeroOnceTheWindowHasClosed) {
    ASSERT_TRUE(kit::window_is_open());
    // From here on pushes must be discarded, not held: both queues still report empty after the
    // two below.
    kit::reset_events(false);
    EXPECT_FALSE(kit::window_is_open());
    kit::push_pointer_event(press_at(10, 10));
    kit::push_key_event(key_down(87));
    EXPECT_FALSE(kit::pointer_event_queued());
    EXPECT_FALSE(kit::key_event_queued());
    EXPECT_EQ(kit::read_pointer_event().kind, kit::pointer_none);
    EXPECT_EQ(kit::read_key_event().kind, kit::key_none);
}

TEST_F(EventQueues, ResetEmptiesBothQueues) {
    kit::push_pointer_event(press_at(1, 1));
    kit::push_key_event(key_down(87));
    // The window is already open, so this shows that a reset empties the queues without a close in
    // between.
    kit::reset_events(true);
    EXPECT_TRUE(kit::window_is_open());
    EXPECT_FALSE(kit::pointer_event_queued());
    EXPECT_FALSE(kit::key_event_queued());
}

}  // namespace
