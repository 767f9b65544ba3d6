// Failures inside the asset protocol's work: a fatal error ends the worker that serves, as on
// every worker (lib/fatal.h), and any other failure answers as a failed request.
#include "failing_allocation.h"
#include "recording_responder.h"
#include "wendra/protocols.h"
#include "wendra_test_assets.h"

#include "lib/thread.h"

#include <gtest/gtest.h>

#include <optional>

namespace wendra {
namespace {

using test::NextAllocation;

// Serves "/index.html" on a worker whose first allocation inside the handler goes as `next`;
// whether the worker ran to its end.
bool serve_on_worker(NextAllocation next, test::Recording& recording) {
  ProtocolHandler handler = asset_protocol(wendra_test_assets());
  HttpRequest request = test::request("GET", "http://wendra.localhost/index.html", {});
  ProtocolResponder responder = recording.responder();
  auto worker = sigmo::spawn_thread("asset worker", 0, [&] {
    test::set_next_allocation(next);
    handler("main", std::move(request), std::move(responder));
  });
  EXPECT_TRUE(worker.ok());
  return worker.value().join().has_value();
}

TEST(AssetProtocolFailure, AFatalErrorWhileServingEndsItsWorkerThread) {
  test::Recording recording;
  EXPECT_FALSE(serve_on_worker(NextAllocation::IsFatal, recording))
      << "the worker went on after the fatal error";
  (void)recording.wait();
  EXPECT_EQ(recording.answers(), 0) << "a fatal error was answered as a failed request";
  EXPECT_EQ(recording.drops(), 1);
}

TEST(AssetProtocolFailure, AnyOtherFailureAnswersAsAFailedRequest) {
  test::Recording recording;
  EXPECT_TRUE(serve_on_worker(NextAllocation::Throws, recording));
  std::optional<HttpResponse> response = recording.wait();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status.value(), 500);
  EXPECT_EQ(test::body_text(*response), "internal error");
}

} // namespace
} // namespace wendra
