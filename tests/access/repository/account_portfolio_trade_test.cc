// The account, portfolio and trade reads in the request queues: with the session's queue switch
// on, they wait with the other reads of their market and channel, and only there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "access/repository/account.h"
#include "access/repository/daemon_common.h"
#include "access/repository/order.h"
#include "access/repository/portfolio.h"
#include "access/repository/queue.h"
#include "access/repository/trade.h"
#include "core/config/configuration.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;
using quillon::testing::SandboxTest;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;

constexpr const char* kDaemon = "STAND_ALONE";
constexpr auto kBound = 10s;

class AccountReadsTest : public SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    if (HasFatalFailure()) return;
    hosts_.emplace_back("QUILLON_API_HOST", sandbox().ApiHost() + Prefix());
    hosts_.emplace_back("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
    std::ofstream(home_.path() / "quillonsdk_config.txt") << "environment=uat\nclear_log=30";
  }

  // A stand-alone session as a login with the queue switch on stores it.
  std::string QueuedSession() {
    auto keeper = createDaemonInstance(kDaemon);
    EXPECT_FALSE(keeper->Start());
    auto [channel, err] = keeper->SetContext("", "queued" + Prefix(), "secret", "code", "B1",
                                             "tok-q", "refresh-q", 3600, true, 0, "ua/q");
    EXPECT_FALSE(err);
    return channel;
  }

  // Waits (bounded) until the broker has received `n` requests.
  bool WaitForReceived(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (Received().size() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  ScopedHome home_;
  std::list<ScopedEnv> hosts_;
};

// Waits (bounded) until `key` has `n` requests waiting for its worker.
bool WaitForWaiting(const std::string& key, size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (processRequestQueues().Waiting(key) != n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(AccountReadsTest, EquityReadsOfAChannelShareOneQueueAndDerivativesReadsHaveTheirOwn) {
  const std::string channel = QueuedSession();
  const std::string equity = QueueKey(channel, "Equity", "GET");
  const std::string derivatives = QueueKey(channel, "Derivatives", "GET");
  // The trades answer is held back long enough for the other reads to line up behind it.
  sandbox().Script({
      {"GET", Path("/api/vamu/v1/B1/accounts/ACC/trades"), 200, {}, "[]", 4000},
      {"GET", Path("/api/vamu/v1/B1/accounts/ACC/account-info"), 200, {}, "{}", 0},
      {"GET", Path("/api/vamu/v1/B1/accounts/ACC/orders"), 200, {}, "[]", 0},
      {"GET", Path("/api/vamud/v1/B1/accounts/ACC/portfolios"), 200, {}, "[]", 0},
  });

  std::atomic<bool> tradesDone = false;
  std::thread trades([&] {
    config::Configuration config;
    EXPECT_EQ(GetInvestorEquityTrades.Call(config, channel, kDaemon, "ACC").status, 200);
    tradesDone = true;
  });
  ASSERT_TRUE(WaitForReceived(1));
  std::thread account([&] {
    config::Configuration config;
    EXPECT_EQ(GetInvestorEquityAccountInfo.Call(config, channel, kDaemon, "ACC").status, 200);
  });
  std::thread orders([&] {
    config::Configuration config;
    EXPECT_EQ(GetInvestorEquityOrders.Call(config, channel, kDaemon, "ACC").status, 200);
  });
  const bool linedUp = WaitForWaiting(equity, 2);

  // Sent at once by a worker of its own, while the equity reads still wait.
  config::Configuration config;
  EXPECT_EQ(GetInvestorDerivativesPortfolios.Call(config, channel, kDaemon, "ACC").status, 200);
  EXPECT_FALSE(tradesDone);
  EXPECT_EQ(processRequestQueues().Waiting(equity), 2u);

  trades.join();
  account.join();
  orders.join();
  EXPECT_TRUE(linedUp);
  EXPECT_TRUE(isManagerExist(equity));
  EXPECT_TRUE(isManagerExist(derivatives));
  const auto received = Received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].Path, Path("/api/vamu/v1/B1/accounts/ACC/trades"));
  EXPECT_EQ(received[1].Path, Path("/api/vamud/v1/B1/accounts/ACC/portfolios"));
  for (const auto& r : received) {
    EXPECT_EQ(r.HeaderValues("Authorization"), std::vector<std::string>{"Bearer tok-q"});
  }
}

}  // namespace
}  // namespace quillon::repository
