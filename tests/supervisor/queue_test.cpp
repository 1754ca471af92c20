/*
 * Tests for the queue that make_queue builds: in-order delivery, closing once every Sender copy is
 * released and the queue is drained, send handing its message back after the receiver closes,
 * receive_until with past, short and long deadlines, and per-producer order under receive_all.
 * Each test builds its own queue. Threads hold their own Sender copies, so the queue closes only
 * when all of them let go.
 */
#include "supervisor/queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorvalent::supervisor {
namespace {

using namespace std::chrono_literals;

TEST(Queue, DeliversInOrderAndClosesWhenEverySenderIsGoneAndItIsDrained) {
  auto [sender, receiver] = make_queue<int>();
  // Copying a Sender makes a second sender, so the queue stays open until both are released.
  Sender<int> second = sender;
  // A falsy result means the message was queued; a returned value would be the message handed
  // back.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(sender.send(i));
  EXPECT_FALSE(second.send(3));
  sender.release();
  second.release();
  // Messages 0 to 3 arrive in the order they were sent, and they survive both senders' release.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(receiver.receive(), i);
  EXPECT_EQ(receiver.receive(), std::nullopt);
  // Once the queue is closed and empty, receive_until answers Closed at once rather than waiting
  // out the hour.
  EXPECT_TRUE(std::holds_alternative<Closed>(receiver.receive_until(std::chrono::steady_clock::now() + 1h)));
}

TEST(Queue, ASendAfterTheReceiverEndedHandsTheMessageBack) {
  auto [sender, receiver] = make_queue<std::string>();
  EXPECT_FALSE(sender.send("taken"));
  // After close, send fails and returns its argument, so the caller keeps the message.
  receiver.close();
  auto returned = sender.send("returned");
  ASSERT_TRUE(returned);
  EXPECT_EQ(*returned, "returned");
}

TEST(Queue, ReceiveWithADeadline) {
  auto [sender, receiver] = make_queue<int>();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<TimedOut>(receiver.receive_until(start + 20ms)));
  // The TimedOut answer came only after the full 20 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // A past deadline still hands over what is queued.
  EXPECT_FALSE(sender.send(7));
  auto got = receiver.receive_until(start);
  ASSERT_TRUE(std::holds_alternative<int>(got));
  EXPECT_EQ(std::get<int>(got), 7);
  // A message arriving while waiting wakes the receiver before the deadline.
  std::thread late([&sender] {
    std::this_thread::sleep_for(10ms);
    (void)sender.send(8);
  });
  // The wait ends when the thread sends 8 about 10 ms later, long before the one-hour deadline.
  got = receiver.receive_until(std::chrono::steady_clock::now() + 1h);
  late.join();
  ASSERT_TRUE(std::holds_alternative<int>(got));
  EXPECT_EQ(std::get<int>(got), 8);
}

TEST(Queue, AWaitingReceiverSeesTheQueueCloseWhenTheLastSenderLetsGo) {
  auto [sender, receiver] = make_queue<int>();
  // The only sender moves into the thread, so the blocked receive at 64 ends only when that thread
  // releases it.
  std::thread closer([sender = std::move(sender)]() mutable {
    std::this_thread::sleep_for(10ms);
    sender.release();
  });
  EXPECT_EQ(receiver.receive(), std::nullopt);
  closer.join();
}

TEST(Queue, ManyProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 8;
  constexpr int kEach = 20000;
  auto [sender, receiver] = make_queue<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, mine = sender]() mutable {
      for (int i = 0; i < kEach; ++i) EXPECT_FALSE(mine.send({p, i}));
    });
  }
  // After this release, the producers' copies are the only senders left, so the loop below ends
  // only after every producer has finished and its copy is gone.
  sender.release();
  std::vector<int> next(kProducers, 0);
  std::deque<std::pair<int, int>> batch;
  int total = 0;
  while (receiver.receive_all(batch)) {
    for (auto [p, i] : batch) {
      // Producers interleave, but each producer's i must arrive as 0, 1, 2, ...; next[p] holds the
      // value expected next.
      ASSERT_EQ(i, next[static_cast<std::size_t>(p)]) << "producer " << p;
      ++next[static_cast<std::size_t>(p)];
      ++total;
    }
    batch.clear();
  }
  for (auto& producer : producers) producer.join();
  // 8 × 20000 = 160000 messages, none lost.
  EXPECT_EQ(total, kProducers * kEach);
}

}  // namespace
}  // namespace quorvalent::supervisor
