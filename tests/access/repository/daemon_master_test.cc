/*
 * Drives the master keeper through its own calls and through AuthenticationRepository, and checks
 * what it publishes in shared memory, what a slave reads back and when refreshes run. A store
 * writes a length word and a JSON record with enciphered tokens into an existing segment, then
 * arms a refresh timer. The tests replace the timer's wait with a TimerGate, so a refresh runs
 * when they call FireAll, and an EventWatch records what the event thread handles. The keeper is
 * one object for the whole process, so tests keep apart by segment name and each fixture removes
 * its hooks at the end. Before claiming that something did not happen, a test posts one more event
 * to flush the earlier ones.
 */
#include "access/repository/daemon_master.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "access/repository/authentication.h"
#include "access/repository/daemon_slave.h"
#include "core/constant/constant.h"
#include "core/util/crypto.h"
#include "core/util/timestamp.h"
#include "core/util/user_agent.h"
#include "testing/keeper_watch.h"
#include "testing/process_lifetime.h"
#include "testing/scoped_env.h"
#include "testing/session_sandbox.h"
#include "testing/shm_segment.h"
#include "testing/thread_count.h"

namespace quillon::repository {
namespace {

using namespace std::chrono_literals;
using quillon::testing::EventWatch;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;
using quillon::testing::SessionSandboxTest;
using quillon::testing::ShmSegment;
using quillon::testing::ThreadCount;
using quillon::testing::ThreadCountOnceAtMost;
using quillon::testing::TimerGate;

// Compared as exact text, so key order and spacing count. The tokens are plain empty strings here,
// not the encipherment of an empty text.
constexpr const char* kClearedRecord =
    R"({"IsEnableQueue":false,"MaxTorelation":0,"UserAgent":"","AccessToken":"",)"
    R"("RefreshToken":"","AppCode":"","BrokerID":"","ISS":0,"EXP":0})";

// A secret of the right form (private scalar 1), so that signing succeeds without the sandbox.
constexpr const char* kSigningSecret = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAE=";

// What the segment holds, read with the test's own code: the length word and the text behind it.
struct Published {
  uint32_t length = 0;
  std::string text;
  // The ordered variant keeps the keys as they stand in the text; plain json would sort them and
  // Keys() could not check their order.
  nlohmann::ordered_json json;

  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    return keys;
  }
  // Uses the process's own key, the one a slave in this process would use. A failure to decipher
  // is recorded against the running test and does not stop it; a missing key makes at() throw.
  std::string Deciphered(const char* key) const {
    auto [plain, err] = util::DecryptAES256(json.at(key).get<std::string>(), constant::KeyAES256());
    EXPECT_FALSE(err) << key << ": " << *err;
    return plain;
  }
};

// Reads the length word lowest byte first, so the bytes 2C 01 00 00 give 0x12C, or 300, and then
// takes that many bytes as the text.
Published ReadPublished(const ShmSegment& segment) {
  Published out;
  const std::string word = segment.Bytes(0, 4);
  for (size_t i = 0; i < word.size(); ++i) {
    // The step through unsigned char matters where char is signed: a byte such as 0xF0 would
    // otherwise be sign-extended and set all the higher bits of length.
    out.length |= static_cast<uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  }
  out.text = segment.Bytes(4, out.length);
  // With exceptions turned off, a text that is no JSON gives a discarded value, which the callers'
  // is_object() check then reports.
  out.json = nlohmann::ordered_json::parse(out.text, nullptr, false);
  return out;
}

// The reverse of the loop in ReadPublished: 509 is 0x1FD and becomes the bytes FD 01 00 00.
std::string LittleEndian(uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  return out;
}

// The order is part of what is checked, since it is compared with Keys() element by element.
const std::vector<std::string> kRecordKeys = {"IsEnableQueue", "MaxTorelation", "UserAgent",
                                              "AccessToken",   "RefreshToken",  "AppCode",
                                              "BrokerID",      "ISS",           "EXP"};

// An empty string fails too, so a token that was left out can't pass for an enciphered one.
bool IsLowerHex(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Asks through a new repository object each time, so no state of such an object carries over
// between two questions.
bool IsLogin(const char* daemonType, const std::string& channelID) {
  return AuthenticationRepository{}.IsLogin(daemonType, channelID);
}

// ---- The keeper on its own --------------------------------------------------------------

class MasterDaemonTest : public ::testing::Test {
 protected:
  // The hooks go in before Start, so no event or timer of this test can slip past them. Gate and
  // watch are never destroyed, because the keeper's threads may still use them after the test.
  void SetUp() override {
    gate_ = &quillon::testing::ProcessLifetime<TimerGate>();
    watch_ = &quillon::testing::ProcessLifetime<EventWatch>();
    SetRefreshTimerWait(gate_->Wait());
    keeper().runner().SetObserver(watch_->Observer());
    ASSERT_EQ(keeper().Start(), std::nullopt);
  }
  // Leaves the keeper running with whatever channels the test stored. That is harmless to the next
  // test's Start, since starting a running keeper succeeds without effect, and each test works on
  // a segment name of its own.
  void TearDown() override {
    keeper().runner().SetObserver(nullptr);
    SetRefreshTimerWait(nullptr);
  }
  static MasterDaemon& keeper() { return daemonMasterInstance(); }
  // Derives the other texts from its arguments, so a test can tell which store a value came from:
  // app ID "app" gives the code "code-app", and token "at-1" gives the refresh token
  // "refresh-at-1". The lifetime is 3600 in each store.
  static Err Store(const std::string& channelID, const std::string& appID,
                   const std::string& accessToken, const std::string& userAgent = "ua",
                   const std::string& appSecret = "secret") {
    auto [stored, err] =
        keeper().SetContext(channelID, appID, appSecret, "code-" + appID, "broker", accessToken,
                            "refresh-" + accessToken, 3600, true, 3, userAgent);
    if (!err) EXPECT_EQ(stored, channelID);
    return err;
  }
  // Once this post is taken, every event posted before it has been handled.
  static void Drain() { keeper().runner().Post(onTokenRefreshEvent{"drain"}); }

  // Both point to objects of process lifetime, so the fixture doesn't own or delete them.
  TimerGate* gate_ = nullptr;
  EventWatch* watch_ = nullptr;
};

// Follows one store through all its outlets: the raw segment, the master's and a slave's reading
// of it, the credential, the armed timer and the event.
TEST_F(MasterDaemonTest, PublishesTheSessionWithEncipheredTokens) {
  ShmSegment segment;  // empty: the keeper's open gives it its size
  const auto before = UnixSeconds();
  ASSERT_EQ(Store(segment.name(), "app", "at-1"), std::nullopt);
  EXPECT_EQ(segment.Size(), kSessionSegmentSize);

  const Published record = ReadPublished(segment);
  EXPECT_EQ(record.length, record.text.size());
  ASSERT_TRUE(record.json.is_object()) << record.text;
  EXPECT_EQ(record.Keys(), kRecordKeys);
  EXPECT_EQ(record.json["IsEnableQueue"], true);
  EXPECT_EQ(record.json["MaxTorelation"], 3);
  EXPECT_EQ(record.json["UserAgent"], "ua");
  EXPECT_EQ(record.json["AppCode"], "code-app");
  EXPECT_EQ(record.json["BrokerID"], "broker");
  EXPECT_GE(record.json["ISS"].get<int64_t>(), before);
  // The record's expiry comes from the configuration's 120, not from the 3600 that Store passes.
  // That 3600 shows up only in the timer checked further down.
  EXPECT_EQ(record.json["EXP"].get<int64_t>(), record.json["ISS"].get<int64_t>() + 120);
  for (const char* key : {"AccessToken", "RefreshToken"}) {
    EXPECT_TRUE(IsLowerHex(record.json[key].get<std::string>())) << key;
  }
  EXPECT_EQ(record.Deciphered("AccessToken"), "at-1");
  EXPECT_EQ(record.Deciphered("RefreshToken"), "refresh-at-1");
  // A fresh object: nothing but zeros behind the record.
  EXPECT_EQ(segment.Bytes(4 + record.length, 512), std::string(508 - record.length, '\0'));

  auto [session, err] = keeper().GetContext(segment.name());
  ASSERT_FALSE(err) << *err;
  Context want;
  want.IsEnableQueue = true;
  want.MaxTorelation = 3;
  want.UserAgent = "ua";
  want.AccessToken = "at-1";
  want.RefreshToken = "refresh-at-1";
  want.AppCode = "code-app";
  want.BrokerID = "broker";
  want.ISS = record.json["ISS"].get<int64_t>();
  want.EXP = want.ISS + 120;
  EXPECT_EQ(session, want);
  // This slave was made on the spot and was told nothing, so what it returns can only come from
  // the segment, deciphered.
  EXPECT_EQ(SlaveDaemon{}.GetContext(segment.name()), (Result<std::optional<Context>>{want, {}}));
  EXPECT_TRUE(IsLogin("MASTER", segment.name()));
  EXPECT_TRUE(IsLogin("SLAVE", segment.name()));

  EXPECT_EQ(keeper().GetCredential(segment.name()),
            (std::pair<Credentials, Err>{{"app", "secret", "code-app", "broker"}, std::nullopt}));
  // The 3600 of the store less the lead of 100.
  EXPECT_EQ(gate_->Armed(1), (std::vector<std::chrono::seconds>{3500s}));
  // SetContext may return before its event has been handled, so the sets are read only after the
  // drain.
  Drain();
  std::lock_guard lock(watch_->mu);
  EXPECT_EQ(watch_->sets, (std::vector<std::string>{segment.name()}));
}

// A second store on the same channel replaces the published record but not the credential: the
// segment then shows "code-app-2" while GetCredential still answers "app-1". Only ClearToken makes
// room for a new one.
TEST_F(MasterDaemonTest, FirstCredentialStaysUntilCleared) {
  ShmSegment segment;
  ASSERT_EQ(Store(segment.name(), "app-1", "at-1"), std::nullopt);
  ASSERT_EQ(Store(segment.name(), "app-2", "at-2"), std::nullopt);
  const Published record = ReadPublished(segment);
  EXPECT_EQ(record.json["AppCode"], "code-app-2");
  EXPECT_EQ(record.Deciphered("AccessToken"), "at-2");
  EXPECT_EQ(keeper().GetCredential(segment.name()).first.appID, "app-1");
  // Each of the two stores armed a timer of its own.
  EXPECT_EQ(gate_->Armed(2).size(), 2u);

  ASSERT_EQ(keeper().ClearToken(segment.name()), std::nullopt);
  ASSERT_EQ(Store(segment.name(), "app-3", "at-3"), std::nullopt);
  EXPECT_EQ(keeper().GetCredential(segment.name()).first.appID, "app-3");
}

TEST_F(MasterDaemonTest, ClearTokenPublishesTheClearedRecord) {
  ShmSegment segment;
  // The long token makes this record longer than the cleared one that replaces it. Readers must
  // stop at the new length word, as bytes of the old record may lie behind it.
  ASSERT_EQ(Store(segment.name(), "app", "a-long-access-token-that-leaves-a-tail"), std::nullopt);
  ASSERT_EQ(keeper().ClearToken(segment.name()), std::nullopt);

  const Published record = ReadPublished(segment);
  EXPECT_EQ(record.text, kClearedRecord);
  auto [session, err] = keeper().GetContext(segment.name());
  ASSERT_FALSE(err) << *err;
  // A cleared record reads as an empty Context without an error, unlike a segment that was never
  // written, which is an error.
  EXPECT_EQ(session, Context{});
  EXPECT_EQ(SlaveDaemon{}.GetContext(segment.name()).first, Context{});
  EXPECT_FALSE(IsLogin("MASTER", segment.name()));
  EXPECT_FALSE(IsLogin("SLAVE", segment.name()));
  // The credential is gone along with the record, and asking a master for one it doesn't hold
  // throws instead of returning an Err.
  EXPECT_THROW(keeper().GetCredential(segment.name()), InternalFault);
  Drain();
  std::lock_guard lock(watch_->mu);
  // Clearing announces itself with the same event as storing, hence the name twice.
  EXPECT_EQ(watch_->sets, (std::vector<std::string>{segment.name(), segment.name()}));
}

TEST_F(MasterDaemonTest, UnreadableRecordsAreErrors) {
  const std::string otherKey(64, 'a');
  // Well-formed cipher text made with a different key, so it passes the hexadecimal check and can
  // only fail at deciphering.
  const std::string foreignToken = util::EncryptAES256("at", otherKey).first;
  auto record = [](const std::string& json) { return LittleEndian(json.size()) + json; };
  // The lengths sit on either side of the limit. A 512-byte object has 508 bytes behind the length
  // word, so 509 is one too many, while 200 fits the object but takes in zeros that follow the
  // short text.
  struct Case {
    const char* name;
    std::string bytes;   // from offset 0 of a 512-byte object of zeros
    const char* absent;  // a text the error must not quote
  } cases[] = {
      {"never written", "", nullptr},
      {"length beyond the mapping", LittleEndian(509) + "{}", nullptr},
      {"length beyond the text", LittleEndian(200) + R"({"AccessToken":"")", nullptr},
      {"torn inside a token", record(R"({"IsEnableQueue":true,"AccessToken":"0123456789abcdef)"),
       "0123456789abcdef"},
      {"not an object", record("[1,2]"), nullptr},
      {"token of the wrong type", record(R"({"AccessToken":5})"), nullptr},
      {"token not hexadecimal", record(R"({"AccessToken":"zz"})"), nullptr},
      {"token of another key", record(R"({"AccessToken":")" + foreignToken + R"("})"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShmSegment segment(512);
    if (!c.bytes.empty()) segment.Put(0, c.bytes);
    // Master and slave must reject the same bytes, so each case runs through both.
    for (const char* type : {"MASTER", "SLAVE"}) {
      SCOPED_TRACE(type);
      auto [session, err] = createDaemonInstance(type)->GetContext(segment.name());
      EXPECT_FALSE(session);
      ASSERT_TRUE(err);
      // A JSON parser's message may quote the last text it read, which in the torn record is part
      // of a token; the error passed on must not carry it.
      if (c.absent) EXPECT_EQ(err->find(c.absent), std::string::npos) << *err;
      // An unreadable record counts as not logged in; IsLogin returns false and doesn't pass the
      // error on.
      EXPECT_FALSE(IsLogin(type, segment.name()));
    }
  }
}

// A segment is used only if its mode gives nothing to group or others and it belongs to the
// caller. The bits that matter are the low six: 0644 leaves 044 and 0620 leaves 020, so either is
// refused.
TEST_F(MasterDaemonTest, SegmentsThatCannotBeUsedAreRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    std::function<void(ShmSegment&)> prepare;
    const char* error;
  } cases[] = {
      {"readable by others", 0644, nullptr, "grants access to group or others"},
      {"writable by the group", 0620, nullptr, "grants access to group or others"},
      {"owned by someone else", 0600,
       [](ShmSegment& s) {
         // GTEST_SKIP and ASSERT return from this lambda alone, which is why the loop checks for
         // both after calling it.
         if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
         ASSERT_EQ(::fchown(s.fd(), 65534, 65534), 0);
       },
       "belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShmSegment segment(0, c.mode);
    if (c.prepare) c.prepare(segment);
    if (HasFatalFailure() || IsSkipped()) return;
    const Err err = Store(segment.name(), "app", "at");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(c.error), std::string::npos) << *err;
    EXPECT_EQ(segment.Size(), 0);  // refused before anything was sized or written
    // The reading side makes the same check by itself and doesn't rely on a writer having made it.
    auto [session, readErr] = SlaveDaemon{}.GetContext(segment.name());
    ASSERT_TRUE(readErr);
    EXPECT_NE(readErr->find(c.error), std::string::npos) << *readErr;
  }
  Drain();
  EXPECT_TRUE(gate_->Armed(0).empty());  // no failed store armed a refresh
}

TEST_F(MasterDaemonTest, MissingSegmentIsNotCreated) {
  // The process ID keeps the name apart from that of another test run on the same machine.
  const std::string name = "quillon-test-missing-" + std::to_string(::getpid());
  const Err err = Store(name, "app", "at");
  ASSERT_TRUE(err);
  // rfind with position 0 is a test for a prefix: the message must begin with "open".
  EXPECT_EQ(err->rfind("open", 0), 0u) << *err;
  EXPECT_EQ(SlaveDaemon{}.GetContext(name).second, err);
  EXPECT_FALSE(IsLogin("MASTER", name));
  EXPECT_THROW(keeper().GetCredential(name), InternalFault);  // nothing was published
  // Reset first, so that an ENOENT left over from the failed open inside the keeper can't satisfy
  // the check below.
  errno = 0;
  EXPECT_LT(::shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);
  EXPECT_EQ(errno, ENOENT);
}

// A record that outgrows the segment is refused before anything is written, so readers keep the
// old one whole.
TEST_F(MasterDaemonTest, RecordTooLongIsNotWritten) {
  ShmSegment segment;
  ASSERT_EQ(Store(segment.name(), "app", "at"), std::nullopt);
  const std::string before = segment.Bytes();
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  // 300 bytes of user agent, together with the two enciphered tokens and the keys, go beyond the
  // 508 bytes available for the text.
  EXPECT_TRUE(Store(segment.name(), "app", "at-2", std::string(300, 'u')).has_value());
  EXPECT_EQ(segment.Bytes(), before);
  EXPECT_EQ(keeper().GetContext(segment.name()).first->AccessToken, "at");
  Drain();
  // Still the one timer of the first store: the refused one armed none.
  EXPECT_EQ(gate_->Armed(0).size(), 1u);
}

// The two types differ for a channel they don't know: the master throws from GetCredential, and so
// does a logout through it, while a slave returns an empty credential without an error.
// TokenRefresh reports the problem twice, as its return value and as an error event.
TEST_F(MasterDaemonTest, UnknownChannels) {
  EXPECT_THROW(keeper().GetCredential("Quillon_never-stored"), InternalFault);
  EXPECT_EQ(SlaveDaemon{}.GetCredential("Quillon_never-stored"),
            (std::pair<Credentials, Err>{Credentials{}, std::nullopt}));
  EXPECT_THROW(AuthenticationRepository{}.Logout("MASTER", "Quillon_never-stored"),
               InternalFault);
  EXPECT_EQ(keeper().TokenRefresh("Quillon_never-stored"), Err("channel not found"));
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"channel not found"}));
}

TEST_F(MasterDaemonTest, LogoutOfAnIdentifierWithoutPlatformIsAnInternalFault) {
  ShmSegment segment;  // its name holds no "_"
  ASSERT_EQ(segment.name().find('_'), std::string::npos);
  // Needs a secret that can sign, so that the exception below is not owed to a signing failure.
  ASSERT_EQ(Store(segment.name(), "app", "at", "ua", kSigningSecret), std::nullopt);
  ScopedHome home;  // no configuration: a login that was sent after all would fail differently
  EXPECT_THROW(AuthenticationRepository{}.Logout("MASTER", segment.name()), InternalFault);
  // The exception comes before anything is cleared, so the session and the event thread both
  // survive it.
  EXPECT_TRUE(IsLogin("MASTER", segment.name()));
  EXPECT_TRUE(keeper().runner().IsRunning());
}

TEST_F(MasterDaemonTest, FailedRefreshWritesOneLineAndKeepsTheRecord) {
  ScopedHome home;  // no configuration file: the refresh fails before sending anything
  ShmSegment segment;
  ASSERT_EQ(Store(segment.name(), "app", "at"), std::nullopt);
  const std::string before = segment.Bytes();
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  ::testing::internal::CaptureStderr();
  // Stands in for the 3500 seconds passing; from here the refresh runs on the keeper's threads, so
  // its result is awaited through the watch.
  gate_->FireAll();
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"Can not read configuration file"}));
  // Flushes the event thread before the capture ends, so that the whole output is in it.
  Drain();
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      out, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Can not read configuration file\n)")))
      << out;
  EXPECT_EQ(segment.Bytes(), before);
  // A failed refresh arms no follow-up, so this channel's chain ends here while its record stays
  // published.
  EXPECT_EQ(gate_->Armed(0).size(), 1u);
}

TEST_F(MasterDaemonTest, ClearTokenEndsTheRefreshChainAtOnce) {
  ShmSegment segment;
  // Taken before the store, so a thread that the refresh chain brings along would show up as one
  // more.
  const size_t threads = ThreadCount();
  ASSERT_EQ(Store(segment.name(), "app", "at"), std::nullopt);
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  ASSERT_EQ(keeper().ClearToken(segment.name()), std::nullopt);
  // Polls instead of comparing at once, because a cancelled thread may need a moment to disappear.
  EXPECT_EQ(ThreadCountOnceAtMost(threads), threads);
  gate_->FireAll();  // too late: the timer is gone
  Drain();
  // A refresh that ran in spite of the clearing would have failed with an error event, and none
  // has arrived by the end of the drain.
  EXPECT_TRUE(watch_->Errors(0).empty());
  EXPECT_EQ(ReadPublished(segment).text, kClearedRecord);
}

TEST_F(MasterDaemonTest, RepeatedStoresKeepOneRefreshChain) {
  ScopedHome home;  // no configuration file: a refresh fails before sending anything
  ShmSegment segment;
  ASSERT_EQ(Store(segment.name(), "app", "at-0"), std::nullopt);
  // Taken after the first store, so it already includes that store's chain. The twenty that follow
  // must replace the chain, not add to it.
  const size_t threads = ThreadCount();
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(Store(segment.name(), "app", "at-" + std::to_string(i)), std::nullopt);
  }
  EXPECT_EQ(ThreadCountOnceAtMost(threads), threads);
  // One arming for the first store and one for each of the twenty in the loop.
  ASSERT_EQ(gate_->Armed(21).size(), 21u);
  gate_->FireAll();
  // Of the 21 timers armed only the last is still alive, so a single refresh runs and fails. The
  // count is checked again after the drain, in case a second error came late.
  EXPECT_EQ(watch_->Errors(1), (std::vector<std::string>{"Can not read configuration file"}));
  Drain();
  EXPECT_EQ(watch_->Errors(0).size(), 1u);
  EXPECT_EQ(ReadPublished(segment).Deciphered("AccessToken"), "at-20");
}

// ---- Against the sandbox broker ---------------------------------------------------------

class MasterSessionTest : public SessionSandboxTest {
 protected:
  // The keeper is not started here, unlike in the fixture above: the login does that, and the
  // tests rely on it when they check IsRunning.
  void SetUp() override {
    SessionSandboxTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be looked
    // for here.
    if (HasFatalFailure()) return;
    // The record must fit in 508 bytes: short texts beside the two enciphered tokens.
    UseAppCode("m" + std::to_string(::getpid()));
    AuthPrefix("098");
    // Together with the process ID this gives each test its own platform and segment name, such as
    // k1234-0 and then k1234-1, so no test meets another's record.
    static int serial = 0;
    platform_ = "k" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    channelID_ = "Quillon_" + platform_;
    // Has to exist before a login, since the keeper opens a segment but never creates one. It
    // starts with size 0 and the keeper sizes it.
    segment_.emplace(channelID_, 0);
    daemonMasterInstance().runner().SetObserver(watch_->Observer());
  }
  void TearDown() override {
    // The keeper lives as long as the process: what a test left logged in is cleared, so that
    // the next test of this process starts with an empty keeper. A failed login is not cleared
    // here: it must leave nothing behind by itself.
    for (const std::string& channel : {channelID_, channelID_ + "-b"}) {
      // The result is ignored on purpose: most tests never store the "-b" channel, or have already
      // logged out.
      daemonMasterInstance().ClearToken(channel);
    }
    daemonMasterInstance().Stop();
    daemonMasterInstance().runner().SetObserver(nullptr);
    // Released only after the clearing above, which still writes to this segment.
    segment_.reset();
    SessionSandboxTest::TearDown();
  }

  // The same timestamp has to go into the signed text and into the request. For app ID "a" and
  // 1700000000000 the signed text is "a..1700000000000", with nothing between the dots because the
  // request's second field is empty.
  model::RequestLogin Signed() {
    const int64_t timestamp = util::MakeMillisecondTimestamp();
    auto [signature, err] = util::CreateSHA256withECDSASignature(
        secret_, appID_ + ".." + std::to_string(timestamp));
    EXPECT_FALSE(err);
    return model::RequestLogin{appID_, "", signature, timestamp};
  }
  // Logs in as a master with a freshly signed request. The stored channel ID is checked only on
  // success, as the failing tests use this method too.
  AuthenticationResult Login(const std::string& platform) {
    std::string stored;
    auto result = AuthenticationRepository{}.Login(Signed(), "MASTER", secret_, appCode_, "098",
                                                   platform, "test-agent/1", true, 7, &stored);
    if (!std::get<2>(result)) EXPECT_EQ(stored, "Quillon_" + platform);
    return result;
  }
  // Its checks don't end the calling test, so callers assert on the returned answer before they
  // use it.
  std::optional<model::AuthenticationInfo> LoggedIn() {
    auto [status, answer, err] = Login(platform_);
    EXPECT_FALSE(err) << *err;
    EXPECT_EQ(status, 200);
    return answer;
  }

  std::string platform_, channelID_;
  std::optional<ShmSegment> segment_;
};

TEST_F(MasterSessionTest, LoginPublishesTheBrokersTokens) {
  const auto answer = LoggedIn();
  ASSERT_TRUE(answer);
  // A login also sets the process-wide channel ID, in the form "Quillon_" plus platform.
  EXPECT_EQ(constant::ChannelID(), channelID_);

  const Published record = ReadPublished(*segment_);
  ASSERT_TRUE(record.json.is_object()) << record.length;
  EXPECT_EQ(record.length, record.text.size());
  EXPECT_EQ(record.Keys(), kRecordKeys);
  EXPECT_EQ(record.Deciphered("AccessToken"), answer->AccessToken);
  EXPECT_EQ(record.Deciphered("RefreshToken"), answer->RefreshToken);
  EXPECT_EQ(record.json["BrokerID"], answer->BrokerID);
  EXPECT_EQ(record.json["AppCode"], appCode_);
  EXPECT_EQ(record.json["UserAgent"], "test-agent/1");
  EXPECT_EQ(record.json["IsEnableQueue"], true);
  EXPECT_EQ(record.json["MaxTorelation"], 7);
  EXPECT_EQ(record.json["EXP"].get<int64_t>(), record.json["ISS"].get<int64_t>() + 120);

  auto [session, err] = daemonMasterInstance().GetContext(channelID_);
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(session->AccessToken, answer->AccessToken);
  EXPECT_EQ(session->RefreshToken, answer->RefreshToken);
  // The slave's session must equal the master's in each field, not just in the tokens.
  EXPECT_EQ(SlaveDaemon{}.GetContext(channelID_).first, session);
  EXPECT_TRUE(IsLogin("MASTER", channelID_));
  EXPECT_TRUE(IsLogin("SLAVE", channelID_));
  EXPECT_TRUE(daemonMasterInstance().runner().IsRunning());
  EXPECT_EQ(gate_->Armed(1), (std::vector<std::chrono::seconds>{3500s}));
}

TEST_F(MasterSessionTest, RefreshPublishesTheNewTokens) {
  const auto answer = LoggedIn();
  ASSERT_TRUE(answer);
  ASSERT_EQ(gate_->Armed(1).size(), 1u);
  gate_->FireAll();
  // Waits for the refresh to be reported before the segment is read; reading straight after
  // FireAll could still find the old record.
  EXPECT_EQ(watch_->Refreshes(1), (std::vector<std::string>{channelID_}));

  const Published record = ReadPublished(*segment_);
  const std::string access = record.Deciphered("AccessToken");
  EXPECT_NE(access, answer->AccessToken);
  EXPECT_NE(record.Deciphered("RefreshToken"), answer->RefreshToken);
  EXPECT_EQ(SlaveDaemon{}.GetContext(channelID_).first->AccessToken, access);

  const auto received = AuthRequests("098");
  // The login and the refresh, in that order.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Path, AuthPrefix("098") + "refresh-token");
  // The refresh must send the token of the first login, in plain form and in exactly this key
  // order.
  EXPECT_EQ(received[1].Body, R"({"apiKey":")" + appID_ + R"(","refreshToken":")" +
                                  answer->RefreshToken + R"("})");
  // A successful refresh arms the next one, which keeps the chain going.
  EXPECT_EQ(gate_->Armed(2).size(), 2u);
}

// Logout sends the broker a login request of its own, with the credential the keeper holds, and
// clears the channel only after that. The stop at the end comes from this being the keeper's last
// channel.
TEST_F(MasterSessionTest, LogoutLogsInAfreshThenClearsAndStops) {
  ASSERT_TRUE(LoggedIn());
  ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), std::nullopt);

  const auto received = AuthRequests("098");
  ASSERT_EQ(received.size(), 2u);
  const auto& logout = received[1];
  EXPECT_EQ(logout.Path, AuthPrefix("098") + "login");
  // The logout's request carries the default user agent, not the "test-agent/1" given at login.
  EXPECT_EQ(logout.HeaderValues("User-Agent"),
            (std::vector<std::string>{util::SetUserAgentHeaderHTTP("", "")}));
  const auto body = nlohmann::json::parse(logout.Body);
  EXPECT_EQ(body["apiKey"], appID_);
  EXPECT_EQ(body["params"], "");

  EXPECT_EQ(ReadPublished(*segment_).text, kClearedRecord);
  EXPECT_FALSE(IsLogin("MASTER", channelID_));
  EXPECT_FALSE(IsLogin("SLAVE", channelID_));
  EXPECT_FALSE(daemonMasterInstance().runner().IsRunning());
  EXPECT_THROW(daemonMasterInstance().GetCredential(channelID_), InternalFault);
}

TEST_F(MasterSessionTest, LoginLogoutCyclesLeaveNoRefresher) {
  // An assertion that fails in here returns from the lambda alone, so the loop below checks
  // HasFatalFailure itself.
  auto cycle = [&] {
    ASSERT_TRUE(LoggedIn());
    ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), std::nullopt);
  };
  cycle();  // threads that a runtime starts on first need are there before counting
  const size_t threads = ThreadCount();
  for (int i = 0; i < 10 && !HasFatalFailure(); ++i) cycle();
  // The logout's own login ended the login's chain, and the logout ended that one.
  EXPECT_LE(ThreadCountOnceAtMost(threads), threads);
  // Each cycle arms two timers, one for the login and one for the login inside the logout. The
  // first cycle and the ten in the loop make 11 times 2, or 22.
  ASSERT_EQ(gate_->Armed(22).size(), 22u);

  ASSERT_TRUE(LoggedIn());
  // Lets go of all the timers armed so far. Only the chain of the latest login may answer, so a
  // leftover from an earlier cycle would show as an extra refresh.
  gate_->FireAll();
  EXPECT_EQ(watch_->Refreshes(1), (std::vector<std::string>{channelID_}));
  // Flushes the event thread before the requests are counted, so a second refresh could not go
  // unnoticed.
  daemonMasterInstance().runner().Post(onTokenRefreshEvent{"drain"});
  size_t refreshes = 0;
  for (const auto& request : AuthRequests("098")) {
    if (request.Path == AuthPrefix("098") + "refresh-token") ++refreshes;
  }
  EXPECT_EQ(refreshes, 1u);
  EXPECT_TRUE(watch_->Errors(0).empty());
}

// Two master channels in one process: the logout of one ends that channel alone, and the other's
// refresh comes when its timer fires.
TEST_F(MasterSessionTest, LogoutOfOneChannelLeavesTheOthersRefresh) {
  // The "-b" ending is the one TearDown clears, so a failure halfway leaves no second channel
  // behind.
  const std::string other = platform_ + "-b";
  ShmSegment otherSegment("Quillon_" + other, 0);
  ASSERT_TRUE(LoggedIn());
  auto [status, answer, err] = Login(other);
  ASSERT_FALSE(err) << *err;
  ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", "Quillon_" + other), std::nullopt);
  EXPECT_FALSE(IsLogin("MASTER", "Quillon_" + other));
  // The first channel is still held, so this logout must not stop the runner.
  EXPECT_TRUE(daemonMasterInstance().runner().IsRunning());

  gate_->FireAll();  // the cleared channel's timers were cancelled and stay quiet
  EXPECT_EQ(watch_->Refreshes(1), (std::vector<std::string>{channelID_}));
  size_t refreshes = 0;
  for (const auto& request : AuthRequests("098")) {
    refreshes += request.Path == AuthPrefix("098") + "refresh-token";
  }
  EXPECT_EQ(refreshes, 1u);
  EXPECT_TRUE(watch_->Errors(0).empty());

  ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), std::nullopt);
  EXPECT_FALSE(daemonMasterInstance().runner().IsRunning());  // its last channel went
}

// A login on one thread while a logout of another channel runs on a second one, round after
// round; each round starts with the keeper stopped and ends with it stopped again, so that a
// logout's stop falls inside the login again and again. Every call returns, with its own success.
TEST_F(MasterSessionTest, LoginsRacingLogoutsAllReturn) {
  constexpr int kRounds = 200;
  // Far beyond what a call takes; only a call that never returns reaches it.
  constexpr auto kHung = std::chrono::seconds(30);
  const std::string other = platform_ + "-b";
  ShmSegment otherSegment("Quillon_" + other, 0);
  // Runs call on a thread of its own once go is set; detached, so that a call that hangs does
  // not hang the test's end as well.
  auto detached = [](std::shared_future<void> go, std::function<Err()> call) {
    std::promise<Err> done;
    // The future has to be taken before the promise is moved into the thread's lambda.
    auto result = done.get_future();
    // The lambda is mutable because set_value changes the captured promise.
    std::thread([go, call = std::move(call), done = std::move(done)]() mutable {
      go.wait();
      done.set_value(call());
    }).detach();
    return result;
  };
  for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
    // Starts the keeper for this round, so the racing logout has a channel to end and, if it is
    // the last one, a keeper to stop.
    auto [status, answer, err] = Login(other);
    ASSERT_FALSE(err) << *err;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto login = detached(start, [this] { return std::get<2>(Login(platform_)); });
    auto logout = detached(start, [other] {
      return AuthenticationRepository{}.Logout("MASTER", "Quillon_" + other);
    });
    // Releases both threads together, so that neither gets a head start from being created first.
    go.set_value();
    // Waits with a limit before get() is called below, because get() alone would block forever on
    // a call that hangs.
    ASSERT_EQ(login.wait_for(kHung), std::future_status::ready) << "round " << round
                                                                << ": the login hung";
    ASSERT_EQ(logout.wait_for(kHung), std::future_status::ready) << "round " << round
                                                                 << ": the logout hung";
    EXPECT_EQ(login.get(), std::nullopt) << "round " << round;
    EXPECT_EQ(logout.get(), std::nullopt) << "round " << round;
    // Ends the channel that the racing login opened, which leaves the keeper empty and stopped for
    // the next round.
    ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), std::nullopt);
    EXPECT_FALSE(daemonMasterInstance().runner().IsRunning()) << "round " << round;
  }
}

TEST_F(MasterSessionTest, RefusedLogoutLeavesTheSession) {
  const auto answer = LoggedIn();
  ASSERT_TRUE(answer);
  // Makes the broker refuse the login that a logout sends; the body of the refusal, "denied",
  // becomes the logout's error.
  sandbox().Script(ScriptedAnswer{"POST", AuthPrefix("098") + "login", 401, {}, "denied"});
  EXPECT_EQ(AuthenticationRepository{}.Logout("MASTER", channelID_), Err("denied"));
  EXPECT_TRUE(daemonMasterInstance().runner().IsRunning());
  // The channel is cleared only once the broker has accepted, so a refused logout leaves master
  // and slaves logged in.
  EXPECT_EQ(ReadPublished(*segment_).Deciphered("AccessToken"), answer->AccessToken);
  EXPECT_TRUE(IsLogin("SLAVE", channelID_));
}

TEST_F(MasterSessionTest, LoginWithoutSegmentFailsAfterTheBroker) {
  auto [status, answer, err] = Login(platform_ + "-none");
  // The broker did answer, as the request count below shows, but its status and tokens are not
  // handed on when publishing fails.
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(answer);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->rfind("open", 0), 0u) << *err;
  EXPECT_EQ(AuthRequests("098").size(), 1u);

  // Nothing of the failed login stays in the keeper: it holds no channel and runs no thread, and
  // a later login of that channel starts afresh and ends with its logout.
  const std::string failed = "Quillon_" + platform_ + "-none";
  EXPECT_THROW(daemonMasterInstance().GetCredential(failed), InternalFault);
  EXPECT_FALSE(daemonMasterInstance().runner().IsRunning());
  // With the segment now in place, the same channel can log in, which it could not do a moment
  // ago.
  ShmSegment segment(failed, 0);
  ASSERT_FALSE(std::get<2>(Login(platform_ + "-none")));
  ASSERT_EQ(AuthenticationRepository{}.Logout("MASTER", failed), std::nullopt);
  EXPECT_FALSE(daemonMasterInstance().runner().IsRunning());
}

}  // namespace
}  // namespace quillon::repository
