// The hand-off between a task's threads: everything pushed arrives once and in order, a consumer
// waiting for a batch still gets the last few, and a cancel frees both sides.
#include "boundedqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using Item = std::unique_ptr<int>;

TEST(BoundedQueue, DeliversEveryItemInOrderAndTheRestAfterTheLast)
{
    // 1003 items through a queue of 8: the last three are fewer than a batch and still arrive.
    BoundedQueue<Item> queue(8);
    std::thread producer([&] {
        for (int i = 0; i < 1003; ++i)
            ASSERT_TRUE(queue.push(std::make_unique<int>(i)));
        queue.finish();
    });
    int expected = 0;
    bool finished = false;
    while (std::optional<Item> item = queue.pop(&finished))
        EXPECT_EQ(**item, expected++);
    producer.join();
    EXPECT_EQ(expected, 1003);
    EXPECT_TRUE(finished);
}

TEST(BoundedQueue, AConsumerWaitingForABatchGetsTheLastFewItems)
{
    // The consumer waits for half the queue to fill; the producer ends with fewer than that.
    BoundedQueue<Item> queue(8);
    auto consumer = std::async(std::launch::async, [&] {
        int count = 0;
        bool finished = false;
        while (queue.pop(&finished))
            ++count;
        return finished ? count : -1;
    });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(queue.push(std::make_unique<int>(i)));
    queue.finish();
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "left waiting";
    EXPECT_EQ(consumer.get(), 3);
}

TEST(BoundedQueue, CancelFreesAWaitingProducerAndConsumer)
{
    BoundedQueue<Item> full(2);
    ASSERT_TRUE(full.push(std::make_unique<int>(1)));
    ASSERT_TRUE(full.push(std::make_unique<int>(2)));
    auto producer = std::async(std::launch::async, [&] { return full.push(std::make_unique<int>(3)); });
    BoundedQueue<Item> empty(8);
    auto consumer = std::async(std::launch::async, [&] {
        bool finished = true;
        const bool got = empty.pop(&finished).has_value();
        return got || finished;
    });
    full.cancel();
    empty.cancel();
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(consumer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(producer.get()) << "a cancelled queue takes nothing more";
    EXPECT_FALSE(consumer.get()) << "a cancel is not the producer's end";
    EXPECT_FALSE(full.pop().has_value()) << "held items are freed by the cancel";
}

} // namespace
