// events_test.cpp: the kit's pointer and key queues — order, bound, drop-oldest, flush, close.
#include <gtest/gtest.h>

#include "kit/kit.h"

namespace {

kit::pointer_event press_at(int32_t x, int32_t y, uint32_t flags = kit::button_left) {
    kit::pointer_event event;
    event.x = x;
    event.y = y;
    event.kind = kit::pointer_down;
    event.flags = flags;
    return event;
}

kit::key_event key_down(uint32_t code) {
    return {code, kit::key_down, 0};
}

class EventQueues : public ::testing::Test {
  protected:
    void SetUp() override { kit::reset_events(true); }
    void TearDown() override { kit::reset_events(false); }
};

TEST_F(EventQueues, EventsComeOutInTheOrderTheyWentIn) {
    kit::push_pointer_event(press_at(1, 2));
    kit::push_pointer_event({3, 4, kit::pointer_move, kit::modifier_shift, 0});
    kit::push_pointer_event(
        {-5, 400, kit::pointer_up, kit::button_right | kit::modifier_control, 0});
    kit::push_key_event(key_down(87));
    kit::push_key_event({'w', kit::key_char, 0});
    kit::push_key_event({87, kit::key_up, 0});

    const kit::pointer_event first = kit::read_pointer_event();
    EXPECT_EQ(first.kind, kit::pointer_down);
    EXPECT_EQ(first.x, 1);
    EXPECT_EQ(first.y, 2);
    EXPECT_EQ(first.flags, kit::button_left);
    const kit::pointer_event second = kit::read_pointer_event();
    EXPECT_EQ(second.kind, kit::pointer_move);
    EXPECT_EQ(second.flags, kit::modifier_shift);
    const kit::pointer_event third = kit::read_pointer_event();
    EXPECT_EQ(third.kind, kit::pointer_up);
    EXPECT_EQ(third.x, -5);
    EXPECT_EQ(third.y, 400);
    EXPECT_EQ(third.flags, kit::button_right | kit::modifier_control);
    EXPECT_FALSE(kit::pointer_event_queued());

    // The key queue is separate: reading three pointer events took none of the keys.
    ASSERT_TRUE(kit::key_event_queued());
    EXPECT_EQ(kit::read_key_event().kind, kit::key_down);
    const kit::key_event character = kit::read_key_event();
    EXPECT_EQ(character.kind, kit::key_char);
    EXPECT_EQ(character.code, static_cast<uint32_t>('w'));
    EXPECT_EQ(kit::read_key_event().kind, kit::key_up);
    EXPECT_FALSE(kit::key_event_queued());
}

TEST_F(EventQueues, AFullPointerQueueDropsItsOldestEvent) {
    const int extra = 5;
    for (int i = 0; i < kit::event_queue_limit + extra; ++i)
        kit::push_pointer_event(press_at(i, -i));
    // The first `extra` events are gone; the rest come out in order, then the queue is empty.
    for (int i = extra; i < kit::event_queue_limit + extra; ++i) {
        ASSERT_TRUE(kit::pointer_event_queued()) << i;
        const kit::pointer_event event = kit::read_pointer_event();
        EXPECT_EQ(event.x, i);
        EXPECT_EQ(event.y, -i);
    }
    EXPECT_FALSE(kit::pointer_event_queued());
    EXPECT_EQ(kit::read_pointer_event().kind, kit::pointer_none);
}

TEST_F(EventQueues, AFullKeyQueueDropsItsOldestEvent) {
    for (uint32_t i = 0; i <= static_cast<uint32_t>(kit::event_queue_limit); ++i)
        kit::push_key_event(key_down(1000 + i));
    // One event too many: exactly the first is lost.
    EXPECT_EQ(kit::read_key_event().code, 1001u);
    int left = 0;
    uint32_t last = 0;
    while (kit::key_event_queued()) {
        last = kit::read_key_event().code;
        ++left;
    }
    EXPECT_EQ(left, kit::event_queue_limit - 1);
    EXPECT_EQ(last, 1000u + static_cast<uint32_t>(kit::event_queue_limit));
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
    kit::reset_events(true);
    EXPECT_TRUE(kit::window_is_open());
    EXPECT_FALSE(kit::pointer_event_queued());
    EXPECT_FALSE(kit::key_event_queued());
}

}  // namespace
