/*
 * Tests of the simulated message queue. Posts are queued and run only when the window's owner
 * thread calls pump_messages. A pump delivers in posting order to whatever procedure the window
 * holds at that time, drops messages for destroyed windows and serves only what was queued when it
 * began. Recording procedures append to a mutex-guarded global list that SetUp clears, so each
 * test reads only its own deliveries. Further tests cover the 10000-message queue limit, a posted
 * caption press becoming a caption drag, and the post observer.
 */
#include "fixture.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace win32_test {
namespace {

// One delivery: which recording procedure ran, named by its template letter, and the message it
// got.
struct Seen {
  char procedure;
  UINT message;
};

// What the recording procedures saw; they run on the pumping thread.
std::mutex g_seen_mutex;
std::vector<Seen> g_seen;

// Each letter instantiates a separate function, so a test can tell which procedure a window held
// when a message arrived.
template <char Name> LRESULT CALLBACK recording_procedure(HWND, UINT message, WPARAM, LPARAM) {
  std::lock_guard lock(g_seen_mutex);
  g_seen.push_back({Name, message});
  return 0;
}

// Posts the next message number back to the same window, so each delivery queues one more message.
LRESULT CALLBACK reposting_procedure(HWND window, UINT message, WPARAM, LPARAM) {
  PostMessageW(window, message + 1, 0, 0);
  return 0;
}

class MessagesTest : public Win32Test {
protected:
  void SetUp() override {
    Win32Test::SetUp();
    // The list is global and outlives each test, so it is emptied before every test.
    g_seen.clear();
  }
  // Returns a copy taken under the lock, so callers can inspect it while other threads may still
  // append.
  static std::vector<Seen> seen() {
    std::lock_guard lock(g_seen_mutex);
    return g_seen;
  }
};

TEST_F(MessagesTest, OwnerPumpDeliversInOrderToTheProcedureCurrentAtDelivery) {
  HWND window = make_window({0, 0, 10, 10}, 0, nullptr, &recording_procedure<'a'>);
  std::thread poster([window] {
    for (UINT message = 1; message <= 3; ++message) {
      EXPECT_TRUE(PostMessageW(window, message, 0, 0));
    }
  });
  poster.join();
  EXPECT_EQ(seen().size(), 0u) << "posting never delivers";

  // The procedure is swapped after posting and before pumping, and all three deliveries must still
  // reach 'b', the procedure current at delivery.
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recording_procedure<'b'>));
  EXPECT_EQ(win32_sim::pump_messages(), 3u);
  const auto delivered = seen();
  ASSERT_EQ(delivered.size(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    EXPECT_EQ(delivered[i].procedure, 'b');
    EXPECT_EQ(delivered[i].message, i + 1);
  }
  EXPECT_EQ(win32_sim::pump_messages(), 0u);
}

TEST_F(MessagesTest, OnlyTheOwnerThreadPumpsAWindowsMessages) {
  std::promise<HWND> created;
  std::promise<void> posted;
  std::size_t pumped_by_owner = 0;
  std::thread owner([&] {
    created.set_value(make_window({0, 0, 10, 10}, 0, nullptr, &recording_procedure<'o'>));
    // Waits until the main thread has posted and tried its own pump, so the owner's pump still
    // finds the message queued.
    posted.get_future().wait();
    pumped_by_owner = win32_sim::pump_messages();
  });
  HWND window = created.get_future().get();
  EXPECT_TRUE(PostMessageW(window, 42, 0, 0));
  EXPECT_EQ(win32_sim::pump_messages(), 0u) << "not this thread's window";
  posted.set_value();
  owner.join();
  EXPECT_EQ(pumped_by_owner, 1u);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].procedure, 'o');
}

TEST_F(MessagesTest, MessagesForADestroyedWindowAreDropped) {
  HWND doomed = make_window({0, 0, 10, 10}, 0, nullptr, &recording_procedure<'d'>);
  HWND kept = make_window({0, 0, 10, 10}, 0, nullptr, &recording_procedure<'k'>);
  PostMessageW(doomed, 1, 0, 0);
  PostMessageW(kept, 2, 0, 0);
  PostMessageW(doomed, 3, 0, 0);
  DestroyWindow(doomed);

  // Only message 2 for kept counts; the two messages queued for doomed are discarded, not
  // delivered.
  EXPECT_EQ(win32_sim::pump_messages(), 1u);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].procedure, 'k');
}

TEST_F(MessagesTest, AQueueHoldsTenThousandMessages) {
  HWND window = make_window({0, 0, 10, 10});
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(PostMessageW(window, 1, 0, 0)) << i;
  }
  SetLastError(0);
  // The 10001st post is refused; once the pump drains all 10000, the queue accepts posts again.
  EXPECT_FALSE(PostMessageW(window, 1, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);

  EXPECT_EQ(win32_sim::pump_messages(), 10000u);
  EXPECT_TRUE(PostMessageW(window, 1, 0, 0));
}

TEST_F(MessagesTest, APumpServesOnlyWhatWasQueuedWhenItBegan) {
  HWND window = make_window({0, 0, 10, 10}, 0, nullptr, &reposting_procedure);
  PostMessageW(window, 100, 0, 0);
  // The procedure posts 101 during this pump, but the pump stops at what was queued when it began,
  // which leaves 101 for the next pump.
  EXPECT_EQ(win32_sim::pump_messages(), 1u);
  EXPECT_EQ(win32_sim::pump_messages(), 1u) << "the message posted during the first pump";
}

TEST_F(MessagesTest, APostedCaptionPressBecomesACaptionDrag) {
  HWND window = make_window({0, 0, 100, 100}, kDecorated);
  win32_sim::set_cursor_pos({-10, 20});
  win32_sim::set_capture(window);

  POINT cursor{};
  ASSERT_TRUE(GetCursorPos(&cursor));
  ASSERT_TRUE(ReleaseCapture());
  EXPECT_EQ(win32_sim::capture(), nullptr);
  // Packs the low 16 bits of x and y: the cursor (-10, 20) gives x 0xFFF6 and y 0x0014, which is
  // the 0x0014FFF6 the drag must record.
  const LPARAM packed = (cursor.x & 0xFFFF) | ((cursor.y & 0xFFFF) << 16);
  ASSERT_TRUE(PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, packed));
  win32_sim::pump_messages();

  const auto drags = win32_sim::caption_drags();
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].window, window);
  EXPECT_EQ(drags[0].lparam, 0x0014FFF6);

  // This wparam is not HTCAPTION, so this direct call must add no second drag.
  DefWindowProcW(window, WM_NCLBUTTONDOWN, 3, 0);
  EXPECT_EQ(win32_sim::caption_drags().size(), 1u) << "only a press on the caption drags";
}

// The observer hears each accepted post with the owner of the window, on the posting thread;
// a refused post, and any post after the observer is removed, is not heard.
TEST_F(MessagesTest, ThePostObserverHearsAcceptedPostsWithTheOwnerThread) {
  struct Heard {
    std::thread::id owner;
    std::thread::id poster;
  };
  std::mutex mutex;
  std::vector<Heard> heard;
  HWND window = make_window({0, 0, 10, 10});
  win32_sim::set_post_observer([&](std::thread::id owner) {
    std::lock_guard lock(mutex);
    heard.push_back({owner, std::this_thread::get_id()});
  });

  std::thread poster([&] { EXPECT_TRUE(PostMessageW(window, 7, 0, 0)); });
  const std::thread::id poster_id = poster.get_id();
  poster.join();
  // A refused post to a destroyed window must not reach the observer.
  EXPECT_FALSE(PostMessageW(destroyed_window(), 8, 0, 0));
  win32_sim::reset();
  HWND after_reset = make_window({0, 0, 10, 10});
  // Posted from the test thread after reset, this is the second heard entry.
  EXPECT_TRUE(PostMessageW(after_reset, 9, 0, 0)) << "reset keeps the observer";
  win32_sim::set_post_observer({});
  // An empty function removes the observer, so this post adds no entry.
  EXPECT_TRUE(PostMessageW(after_reset, 10, 0, 0));

  std::lock_guard lock(mutex);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].owner, std::this_thread::get_id());
  EXPECT_EQ(heard[0].poster, poster_id);
  EXPECT_EQ(heard[1].poster, std::this_thread::get_id());
}

} // namespace
} // namespace win32_test
