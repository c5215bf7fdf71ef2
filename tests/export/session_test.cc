// The session exports, called through the C header as a C caller calls them. Every string of a
// result is released as the header says, so AddressSanitizer's leak check holds the exports to
// their ownership rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "access/service/authentication.h"
#include "core/constant/constant.h"
#include "core/util/remember.h"
#include "export/QuillonInterfacePY.h"
#include "testing/scoped_env.h"
#include "testing/session_sandbox.h"
#include "testing/shm_segment.h"

namespace quillon::cinterface {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::ScriptedAnswer;
using quillon::testing::SessionSandboxTest;
using quillon::testing::TempDir;

// Releases what the caller owns: every string but the daemon type, which is the caller's own.
void Release(contextResult& r) {
  // Members that a failed call left null need no check here, because free does nothing with a null
  // pointer. One Release therefore serves successes, refusals and local failures alike.
  std::free(r.response.message);
  std::free(r.response.data.channel_id);
  std::free(r.response.data.warning_message);
  std::free(r.error.message);
}
void Release(rememberMeResult& r) {
  std::free(r.data.app_id);
  std::free(r.data.app_secret);
  std::free(r.data.app_code);
  std::free(r.data.broker_id);
  std::free(r.error.message);
}

// The marker keeps a null pointer apart from an allocated empty string: a comparison with ""
// passes only for the latter. It also makes null arguments printable, since building a std::string
// from a null pointer is undefined.
std::string Str(const char* s) { return s ? std::string(s) : std::string("<NULL>"); }

// HOME is read at each call, so the path follows whatever home directory the running test has set.
// HOME must be set, since the result of getenv is used unchecked.
fs::path RememberFile() { return fs::path(std::getenv("HOME")) / "quillonsdk_remember.txt"; }

// A machine identifier of the test's own, so that remember-me files are bound to it.
class ScopedMachine {
 public:
  // The stream is a temporary, destroyed at the end of its statement, so the identifier is flushed
  // and the file closed before the path is handed over. The setter returns the path it replaces,
  // which is kept for the destructor.
  ScopedMachine() {
    std::ofstream(dir_.path() / "machine-id") << "machine-of-the-test\n";
    previous_ = util::SetMachineIDPath((dir_.path() / "machine-id").string());
  }
  // The destructor's body runs before the members are destroyed, so the old path is back in force
  // before the directory goes away.
  ~ScopedMachine() { util::SetMachineIDPath(previous_); }

 private:
  TempDir dir_;
  std::string previous_;
};

// Adds to the sandbox a login helper, a machine identifier and an optional shared memory segment.
// Tests of stand-alone sessions use the inherited application code as it is; those that need a
// successful master login first call OwnMasterChannel.
class SessionExportsTest : public SessionSandboxTest {
 protected:
  // daemon_type is handed back inside the result: it lives as long as the fixture.
  contextResult Login(const char* daemonType, bool isRemember = false, bool enableQueue = false,
                      int maxTorelation = 0) {
    // The two flags change places here: Login takes remember before queue, CreateContext queue
    // before remember. Login(standAlone_, false, true, 9) thus means no remembering, queue on and
    // a maximum of 9.
    return CreateContext(daemonType, appID_.c_str(), secret_.c_str(), appCode_.c_str(), "SANDBOX",
                         "0.4.0", "python_x64", enableQueue, isRemember, maxTorelation);
  }
  // The callers name the broker "SANDBOX", yet the login goes out under 098, which is also the
  // middle part of a stand-alone channel identifier. An answer scripted for any other prefix would
  // not meet the login.
  std::string LoginPath() { return AuthPrefix("098") + "login"; }
  // A master channel of the test's own, with the prefixes' application code and platform label;
  // returns the label. The published session record must fit in 508 bytes beside its two
  // enciphered tokens: a short code and label. The segment is the caller's to create.
  std::string OwnMasterChannel(const char* codePrefix, const char* platformPrefix) {
    // The process identifier keeps test processes that run side by side from sharing a channel.
    // With process 1234 and the prefixes "r" and "p", the code is "r1234", the label "p1234" and
    // the channel "Quillon_p1234". The new code must be in place before the login, which reads
    // appCode_.
    UseAppCode(codePrefix + std::to_string(::getpid()));
    const std::string platform = platformPrefix + std::to_string(::getpid());
    // The segment's name equals the channel identifier that the master login returns. The optional
    // owns it, so it lives until the fixture is destroyed, past every call a test makes on the
    // channel.
    segment_.emplace("Quillon_" + platform, 0);
    // The label is made up for this process, so the version list has to name it, together with the
    // operating system label of the build. The current version is the one the tests log in with,
    // which leaves no newer version to warn about.
    SetVersionList(R"([{"key":{"platform":")" + platform + R"(","os":")" + constant::OSLabel +
                   R"("},"currentVersion":"0.4.0","minimumVersion":"0.3.0"}])");
    return platform;
  }

  // These are writable arrays rather than literals because the C structures and some exports take
  // a plain char*. They also give each daemon type one fixed address, which the tests compare with
  // the pointer in the result.
  char standAlone_[12] = "STAND_ALONE";
  char master_[7] = "MASTER";
  ScopedMachine machine_;
  // Stays empty in tests that publish no master session.
  std::optional<quillon::testing::ShmSegment> segment_;
};

TEST_F(SessionExportsTest, LoginHandsBackTheSessionAndTheCallersConfiguration) {
  // In the second case 0.4.0 lies between the minimum 0.3.0 and the current 0.5.0, so the login
  // still succeeds but carries a warning.
  struct Case {
    const char* config;
    const char* versionList;  // nullptr: the sandbox's own, where 0.4.0 is current
    bool warning;
  } cases[] = {
      {"environment=prod\nclear_log=30", nullptr, false},
      {"environment=uat\nclear_log=30",
       R"([{"key":{"platform":"python_x64","os":"linux_amd64"},"currentVersion":"0.5.0",)"
       R"("minimumVersion":"0.3.0"}])",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    // Nothing in the loop puts the sandbox's own list back, so the case that relies on it has to
    // come first.
    if (c.versionList) SetVersionList(c.versionList);
    // This entry point has no remember flag: true is the queue setting and 42 the maximum, and
    // both must come back in the configuration.
    contextResult r = iCreateContext(standAlone_, appID_.c_str(), secret_.c_str(),
                                     appCode_.c_str(), "SANDBOX", "0.4.0", "python_x64", true, 42);
    // The text is streamed only if the assertion fails, which is exactly when the pointer is not
    // null. The same pattern is used throughout these tests.
    ASSERT_EQ(r.error.message, nullptr) << r.error.message;
    EXPECT_TRUE(r.response.success);
    EXPECT_EQ(r.response.status_code, 200);
    ASSERT_NE(r.response.message, nullptr);
    EXPECT_STREQ(r.response.message, "");  // no environment suffix on success
    EXPECT_EQ(Str(r.response.data.channel_id), appID_ + ",098," + appCode_);
    EXPECT_EQ(r.response.data.is_warning, c.warning);
    // The warning text is allocated even when there is nothing to warn about; is_warning and a
    // non-empty text must agree.
    ASSERT_NE(r.response.data.warning_message, nullptr);
    EXPECT_EQ(std::string(r.response.data.warning_message).empty(), !c.warning);
    EXPECT_EQ(r.response.data.configuration.daemon_type, standAlone_);  // the pointer itself
    EXPECT_TRUE(r.response.data.configuration.enable_queue);
    EXPECT_EQ(r.response.data.configuration.max_torelation, 42);
    EXPECT_EQ(r.response.data.configuration.rate_limit, 0);

    // A session is looked up by daemon type as well as channel, so the same identifier is unknown
    // under MASTER. These lookups read channel_id and must come before Release frees it.
    EXPECT_TRUE(IsLogin(standAlone_, r.response.data.channel_id).is_login);
    EXPECT_FALSE(IsLogin(master_, r.response.data.channel_id).is_login);
    EXPECT_FALSE(fs::exists(RememberFile()));  // only master logins touch it
    Release(r);
  }
}

TEST_F(SessionExportsTest, RefusalsCarryTheEnvironmentSuffix) {
  // Each kind of refusal runs under both environments: prod leaves the message as the server sent
  // it, while uat appends its name in brackets, turning "denied" into "denied [uat]".
  struct Case {
    const char* config;
    bool versionRefused;  // else the broker refuses the login
    int status;
    const char* message;
  } cases[] = {
      {"environment=prod\nclear_log=30", false, 401, "denied"},
      {"environment=uat\nclear_log=30", false, 401, "denied [uat]"},
      {"environment=prod\nclear_log=30", true, 503, "maintenance"},
      {"environment=uat\nclear_log=30", true, 503, "maintenance [uat]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    WriteConfig(c.config);
    // Both branches script the version list, so no case depends on the answer left by the one
    // before. A refusal there is expected to surface with its own 503, so the login needs no
    // scripted answer.
    if (c.versionRefused) {
      ScriptVersionList(503, "maintenance");
    } else {
      ScriptVersionList(200, R"([{"key":{"platform":"python_x64","os":"linux_amd64"},)"
                             R"("currentVersion":"0.4.0","minimumVersion":"0.3.0"}])");
      sandbox().Script(ScriptedAnswer{"POST", LoginPath(), 401, {}, "denied"});
    }
    contextResult r = Login(standAlone_, false, true, 9);
    EXPECT_EQ(r.error.message, nullptr) << r.error.message;  // a refusal is no error
    EXPECT_FALSE(r.response.success);
    EXPECT_EQ(r.response.status_code, c.status);
    EXPECT_EQ(Str(r.response.message), c.message);
    EXPECT_EQ(Str(r.response.data.channel_id), "");  // allocated, not NULL
    EXPECT_EQ(Str(r.response.data.warning_message), "");
    EXPECT_FALSE(r.response.data.is_warning);
    // A refusal still hands back the caller's configuration, unlike a local failure, which leaves
    // it zero.
    EXPECT_EQ(r.response.data.configuration.daemon_type, standAlone_);
    EXPECT_TRUE(r.response.data.configuration.enable_queue);
    EXPECT_EQ(r.response.data.configuration.max_torelation, 9);
    Release(r);
  }
}

TEST_F(SessionExportsTest, LocalFailuresLeaveEveryMemberZero) {
  struct Case {
    const char* name;
    const char* config;
    const char* versionBody;  // a 200 answer; nullptr: the sandbox's own
    std::string want;         // the whole text, or its end when wantSuffixOnly
    bool suffixOnly;
  } cases[] = {
      // The environment name is empty: " []".
      {"no environment line", "clear_log=30", nullptr, "Can not read configuration file []",
       false},
      {"version list unreadable under uat", "environment=uat\nclear_log=30", "not json", " [uat]",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    if (c.versionBody) ScriptVersionList(200, c.versionBody);
    // Queue on and a maximum of 5 are passed so that the zeros expected below show the
    // configuration was not filled in; with false and 0 the checks would prove nothing.
    contextResult r = Login(standAlone_, false, true, 5);
    ASSERT_NE(r.error.message, nullptr);
    const std::string text = r.error.message;
    if (c.suffixOnly) {
      // The length check must stop the test before the subtraction: with a shorter text the
      // unsigned difference would wrap and substr would throw. Being strict, it also demands some
      // text ahead of the suffix. For the 6 characters of " [uat]", a text of 30 is cut at 24.
      ASSERT_GT(text.size(), c.want.size());
      EXPECT_EQ(text.substr(text.size() - c.want.size()), c.want) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_FALSE(r.response.success);
    EXPECT_EQ(r.response.status_code, 0);
    EXPECT_EQ(r.response.message, nullptr);
    EXPECT_EQ(r.response.data.channel_id, nullptr);
    EXPECT_EQ(r.response.data.warning_message, nullptr);
    EXPECT_EQ(r.response.data.configuration.daemon_type, nullptr);
    EXPECT_FALSE(r.response.data.configuration.enable_queue);
    EXPECT_EQ(r.response.data.configuration.max_torelation, 0);
    Release(r);
  }
}

TEST_F(SessionExportsTest, UnwritableConfigurationFailsWithoutSuffix) {
  TempDir dir;
  // The home directory named here does not exist, so the configuration file cannot be created in
  // it. Declared after dir, the variable is restored before the directory is destroyed.
  ScopedEnv home("HOME", (dir.path() / "missing").string());
  contextResult r = Login(standAlone_);
  ASSERT_NE(r.error.message, nullptr);
  // Looking for the opening bracket alone rules out a suffix with any environment name, the empty
  // one included.
  EXPECT_EQ(std::string(r.error.message).find(" ["), std::string::npos) << r.error.message;
  EXPECT_NE(std::string(r.error.message).find("quillonsdk_config.txt"), std::string::npos);
  EXPECT_EQ(r.response.message, nullptr);
  Release(r);
}

TEST_F(SessionExportsTest, NullArgumentsReadAsEmptyTexts) {
  contextResult r = CreateContext(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  false, false, 0);
  // Whatever the access layer makes of empty texts, it is an outcome, never a crash.
  if (!r.error.message) {
    // Null texts may end in an error or in a refusal, but never in a session. In a refusal the
    // daemon type comes back as the null pointer that was passed, not as an empty string.
    EXPECT_FALSE(r.response.success);
    EXPECT_EQ(r.response.data.configuration.daemon_type, nullptr);
  }
  Release(r);
}

TEST_F(SessionExportsTest, RememberMeIsLeftAloneByEveryLoginButASuccessfulMasterOne) {
  struct Case {
    const char* name;
    char* daemonType;
    bool refused;
  } cases[] = {
      {"refused master", master_, true},
      {"lower-case master", nullptr, false},
  };
  char lowerMaster[] = "master";
  // A string literal cannot initialise a char* in C++, so this entry is filled from a writable
  // array once that exists.
  cases[1].daemonType = lowerMaster;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) sandbox().Script(ScriptedAnswer{"POST", LoginPath(), 401, {}, "denied"});
    contextResult r = Login(c.daemonType, true);
    // An error text and a response without success both count as a failed login; what matters is
    // that neither creates the file, although the remember flag is on.
    EXPECT_TRUE(r.error.message || !r.response.success);
    EXPECT_FALSE(fs::exists(RememberFile()));
    Release(r);
  }
}

TEST_F(SessionExportsTest, MasterLoginRewritesTheRememberMeFile) {
  const std::string platform = OwnMasterChannel("r", "p");
  const std::string channelID = "Quillon_" + platform;
  // Login always passes "python_x64", so this test needs a call of its own with the label that
  // OwnMasterChannel put in the version list. The two flags are in the order remember, queue.
  auto login = [&](bool isRemember, bool enableQueue) {
    return CreateContext(master_, appID_.c_str(), secret_.c_str(), appCode_.c_str(), "SANDBOX",
                         "0.4.0", platform.c_str(), enableQueue, isRemember, 0);
  };

  contextResult r = login(true, true);
  ASSERT_EQ(r.error.message, nullptr) << r.error.message;
  EXPECT_TRUE(r.response.success);
  // A master channel is named after the platform label, not after application, broker and code as
  // a stand-alone one is.
  EXPECT_EQ(Str(r.response.data.channel_id), channelID);
  Release(r);
  ASSERT_TRUE(fs::exists(RememberFile()));
  rememberMeResult remembered = GetDataRememberMe();
  EXPECT_EQ(Str(remembered.data.app_id), appID_);
  EXPECT_EQ(Str(remembered.data.app_code), appCode_);
  EXPECT_EQ(Str(remembered.data.broker_id), "SANDBOX");  // as the caller gave it
  EXPECT_TRUE(remembered.data.is_remember);
  EXPECT_TRUE(remembered.data.enable_queue);
  Release(remembered);

  // The wrapper always logs in with the remember flag off.
  r = login(false, false);
  ASSERT_EQ(r.error.message, nullptr) << r.error.message;
  Release(r);
  remembered = GetDataRememberMe();
  // An empty text, not "<NULL>", is expected: a master login with the flag off wipes what the
  // previous one stored, and reading it back still yields allocated strings.
  EXPECT_EQ(Str(remembered.data.app_id), "");
  EXPECT_FALSE(remembered.data.is_remember);
  Release(remembered);

  char slave[] = "SLAVE";
  EXPECT_TRUE(IsLogin(master_, channelID.c_str()).is_login);
  // The slave lookup finds the session that the master published under the same channel, so after
  // the logout both views have to lose it.
  EXPECT_TRUE(IsLogin(slave, channelID.c_str()).is_login);
  error out = Logout(master_, channelID.c_str());
  EXPECT_EQ(out.message, nullptr) << out.message;
  std::free(out.message);
  EXPECT_FALSE(IsLogin(master_, channelID.c_str()).is_login);
  EXPECT_FALSE(IsLogin(slave, channelID.c_str()).is_login);
}

// A logout leaves the channel's session record cleared: what the channel asks for afterwards
// fails at once, saying so, and nothing goes out without broker identifier and token.
TEST_F(SessionExportsTest, AfterAMasterLogoutTheChannelFailsWithoutSendingAnything) {
  const std::string platform = OwnMasterChannel("o", "o");
  const std::string channelID = "Quillon_" + platform;
  contextResult r = CreateContext(master_, appID_.c_str(), secret_.c_str(), appCode_.c_str(),
                                  "SANDBOX", "0.4.0", platform.c_str(), false, false, 0);
  ASSERT_EQ(r.error.message, nullptr) << r.error.message;
  Release(r);
  error out = Logout(master_, channelID.c_str());
  ASSERT_EQ(out.message, nullptr) << out.message;
  // Counted after the logout, so that its own request is not taken for one sent by the calls
  // below.
  const size_t sent = sandbox().Requests("/api/").size();

  const std::string noSession =
      "no session: the channel's session has ended (logged out); log in again";
  context ctx{};
  // The structure's member is not const, hence the cast. The context only borrows the string, so
  // channelID has to outlive the calls that use ctx.
  ctx.channel_id = const_cast<char*>(channelID.c_str());
  ctx.configuration.daemon_type = master_;
  listResult orders = GetInvestorEquityOrders(&ctx, "ACC-1");
  EXPECT_EQ(Str(orders.error.message), noSession);
  std::free(orders.response.message);
  std::free(orders.error.message);
  char key[] = "1";
  // The plus sign turns the captureless lambda into a function pointer, which can then be cast to
  // the untyped pointer the C interface takes. It does nothing because no message should arrive.
  mqttSubscribeResult sub = MQTTSubscribePriceInfo(
      master_, channelID.c_str(), "infov1", "AOT",
      reinterpret_cast<void*>(+[](callbackSubscribePriceInfoV1*) {}), key);
  EXPECT_EQ(Str(sub.error.message), noSession);
  // The key hangs from the control block, so it is freed first; the guard is needed because a
  // failed subscription may return no block to read it from.
  if (sub.ctrl != nullptr) std::free(sub.ctrl->CallbackKey);
  std::free(sub.ctrl);
  std::free(sub.error.message);
  // A second logout gets the same text as the other calls, whereas a channel that was never held
  // gets "Internal Error".
  out = Logout(master_, channelID.c_str());
  EXPECT_EQ(Str(out.message), noSession);
  std::free(out.message);
  EXPECT_EQ(sandbox().Requests("/api/").size(), sent);
}

TEST_F(SessionExportsTest, LogoutOfAChannelTheMasterNeverHeldIsAnInternalError) {
  error out = Logout(master_, "Quillon_never-logged-in");
  EXPECT_EQ(Str(out.message), "Internal Error");
  std::free(out.message);
}

// Only a master session holds the credentials a logout signs with: the others are refused with
// a text that says so, nothing is sent, and the session goes on as it was.
TEST_F(SessionExportsTest, StandAloneSessionCannotBeLoggedOut) {
  contextResult r = Login(standAlone_);
  ASSERT_EQ(r.error.message, nullptr) << r.error.message;
  // The filter "/" counts requests beyond the "/api/" ones, so the comparison after the loop would
  // notice a logout sent under another prefix too.
  const size_t sent = sandbox().Requests("/").size();
  char slave[] = "SLAVE";
  const struct {
    char* daemonType;
    const char* text;
  } cases[] = {
      {standAlone_,
       "a stand-alone session cannot be logged out: only a master session can; a stand-alone "
       "session ends with its process"},
      {slave,
       "a slave session cannot be logged out: only a master session can; the master process's "
       "Logout ends it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daemonType);
    error out = Logout(c.daemonType, r.response.data.channel_id);
    EXPECT_EQ(Str(out.message), c.text);
    std::free(out.message);
  }
  EXPECT_EQ(sandbox().Requests("/").size(), sent);

  EXPECT_TRUE(IsLogin(standAlone_, r.response.data.channel_id).is_login);
  context ctx{};
  // The context borrows the identifier owned by r, so r is released only at the end of the test
  // and this pointer is not freed separately.
  ctx.channel_id = r.response.data.channel_id;
  ctx.configuration.daemon_type = standAlone_;
  // The joined account name is a temporary that lives until the end of this statement, long enough
  // for the call to read it.
  listResult orders = GetInvestorEquityOrders(&ctx, ("acc-" + appCode_).c_str());
  EXPECT_EQ(orders.error.message, nullptr) << orders.error.message;
  EXPECT_TRUE(orders.response.success);
  EXPECT_EQ(orders.data.len, 0);  // an account of the test's own, without orders
  std::free(orders.data.data);
  std::free(orders.response.message);
  std::free(orders.error.message);
  Release(r);
}

// A malformed application secret is refused before anything is sent (the version check
// included), with a text that says what the secret must be and never shows it.
TEST_F(SessionExportsTest, MalformedApplicationSecretsAreRefusedBeforeAnythingIsSent) {
  const std::string form = std::string("; app_secret must be ") + service::kApplicationSecretForm;
  // 32 bytes are 256 bits and base64 carries 6 per character, which takes 43 characters; one
  // padding sign brings the length to 44, a multiple of 4.
  const std::string valid(43, 'A');  // 32 zero bytes without the padding
  // Apart from the two length cases and the empty one, every secret has 8 or 44 characters, so its
  // length is not what gets it refused. Offsets count from 0: in "AAAA AAA" the space is at 4. The
  // last two cases sit just outside the valid range of a P-256 private key, which runs from 1 to
  // the curve's order minus 1.
  const struct {
    const char* name;
    std::string secret;
    std::string reason;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"length not a multiple of 4", "AAAAA", "base64: length 5 is not a multiple of 4"},
      {"padding left out", valid.substr(0, 42) + "E", "base64: length 43 is not a multiple of 4"},
      {"a space", "AAAA AAA", "base64: illegal character at offset 4"},
      {"the URL-safe alphabet", valid.substr(0, 40) + "-_E=",
       "base64: illegal character at offset 40"},
      {"padding inside", "AA==AAAA", "base64: misplaced padding at offset 2"},
      {"key 0", valid + "=", "ecdsa: private key out of range for P-256"},
      {"key the curve's order", "/////wAAAAD//////////7zm+q2nF56E87nKwvxjJVE=",
       "ecdsa: private key out of range for P-256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t sent = sandbox().Requests("/").size();
    // Called directly because Login passes the fixture's own secret.
    contextResult r = CreateContext(standAlone_, appID_.c_str(), c.secret.c_str(),
                                    appCode_.c_str(), "SANDBOX", "0.4.0", "python_x64", false,
                                    false, 0);
    const std::string text = Str(r.error.message);
    EXPECT_EQ(text, "the application secret is malformed (" + c.reason + ")" + form);
    // The empty secret is left out because find reports an empty string at position 0 of any text,
    // which would fail the check.
    if (!c.secret.empty()) EXPECT_EQ(text.find(c.secret), std::string::npos);
    EXPECT_EQ(sandbox().Requests("/").size(), sent);
    Release(r);
  }
}

TEST(SessionExports, IsLoginAnswersFalseForEveryUnknownSession) {
  // Covers every daemon type with an unknown channel, then null and empty arguments; none of them
  // may crash or count as logged in.
  struct Case {
    const char* daemonType;
    const char* channelID;
  } cases[] = {{"STAND_ALONE", "nobody,098,none"}, {"STAND_ALONE", nullptr},
               {nullptr, nullptr},                {"MASTER", "nobody"},
               {"SLAVE", "nobody"},               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(c.daemonType) + " " + Str(c.channelID));
    EXPECT_FALSE(IsLogin(c.daemonType, c.channelID).is_login);
  }
}

TEST(SessionExports, RememberMeRoundTrip) {
  ScopedHome home;
  ScopedMachine machine;

  error cleared = ClearRememberMe();  // no file yet: its open error, and none is created
  ASSERT_NE(cleared.message, nullptr);
  EXPECT_NE(std::string(cleared.message).find("quillonsdk_remember.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.path() / "quillonsdk_remember.txt"));
  std::free(cleared.message);

  // The ASSERT inside returns from the lambda only, which is why it returns nothing. The same
  // expectations are checked before the file exists and after it is cleared, so callers cannot
  // tell the two states apart.
  auto expectNothingRemembered = [] {
    rememberMeResult r = GetDataRememberMe();
    EXPECT_EQ(r.error.message, nullptr);
    for (char* s : {r.data.app_id, r.data.app_secret, r.data.app_code, r.data.broker_id}) {
      ASSERT_NE(s, nullptr);  // allocated empty strings, never NULL
      EXPECT_STREQ(s, "");
    }
    EXPECT_FALSE(r.data.is_remember);
    EXPECT_FALSE(r.data.enable_queue);
    Release(r);
  };
  expectNothingRemembered();

  // The setter's result converts to true on failure, so false means the values were stored. Six
  // distinct values would show any two texts being swapped on the way back.
  ASSERT_FALSE(util::SetRememberMe(true, "app-1", "secret-1", "code-1", "098", true));
  rememberMeResult r = GetDataRememberMe();
  EXPECT_EQ(r.error.message, nullptr);
  EXPECT_EQ(Str(r.data.app_id), "app-1");
  EXPECT_EQ(Str(r.data.app_secret), "secret-1");
  EXPECT_EQ(Str(r.data.app_code), "code-1");
  EXPECT_EQ(Str(r.data.broker_id), "098");
  EXPECT_TRUE(r.data.is_remember);
  EXPECT_TRUE(r.data.enable_queue);
  Release(r);

  cleared = ClearRememberMe();
  EXPECT_EQ(cleared.message, nullptr) << cleared.message;
  // Clearing an existing file keeps it and empties what it remembers, rather than deleting it.
  EXPECT_TRUE(fs::exists(home.path() / "quillonsdk_remember.txt"));
  expectNothingRemembered();
}

TEST(SessionExports, ManagerCallsDoNothing) {
  // Neither call returns anything to check; the test holds if both come back, here without any
  // login before them.
  StartManager();
  StopManager();
}

}  // namespace
}  // namespace quillon::cinterface
