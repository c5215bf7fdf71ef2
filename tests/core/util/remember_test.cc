/*
 * Checks the remember-me file: six lines in the home directory, two plain flags around four values
 * sealed with the key from QUILLON_AES_KEY. SetRememberMe binds the application identifier to the
 * machine identifier and replaces the file as a whole; GetDataRememberMe undoes this and returns
 * either a remembered identity or an empty one. The fixture supplies the home directory, key and
 * machine identifier file, so a test can spoil one of them, or one line, at a time. The last test
 * starts a second process that keeps replacing the file while this one reads it.
 */
#include "core/util/remember.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "core/util/crypto.h"
#include "core/util/env.h"
#include "testing/scoped_env.h"
#include "testing/test_program_process.h"

namespace quillon::util {
namespace {

namespace fs = std::filesystem;
using quillon::testing::ScopedEnv;
using quillon::testing::ScopedHome;
using quillon::testing::TempDir;
using quillon::testing::TestProgramProcess;

const std::string kKey = "5d0e2b7c1f9a4e63b8d15c2a7e0f94b6d3a18c5e72f0b49d6e1a3c8b5f207d94";
// Same length as kKey but with different leading digits, so failures with it come from the key not
// matching, not from its form. It is built from kKey and must stay below it, as initialization
// follows the order in the file.
const std::string kOtherKey = "7d94" + kKey.substr(4);
// What clearing leaves behind: the keys stay, the values are empty and there is no line break at
// the end.
const std::string kCleared =
    "isRemember=false\nappID=\nappSecret=\nappCode=\nbrokerID=\nenableQueue=false";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// Returns the hexadecimal text for one value. Sealing the same value twice gives different texts,
// so tests compare what is read back, not the sealed text.
std::string Seal(const std::string& plain, const std::string& key = kKey) {
  return EncryptAES256(plain, key).first;
}

class RememberMeTest : public ::testing::Test {
 protected:
  // The path of the machine identifier file is a setting that outlives a single test, so the
  // earlier one is kept and put back in TearDown. That happens before the members, and with them
  // machine_dir_, are destroyed.
  void SetUp() override {
    SetMachine("machine-a\n");
    previous_path_ = SetMachineIDPath(MachinePath().string());
  }
  void TearDown() override { SetMachineIDPath(previous_path_); }

  fs::path MachinePath() const { return machine_dir_.path() / "machine-id"; }
  void SetMachine(const std::string& content) { WriteFile(MachinePath(), content); }
  fs::path File() const { return home_.path() / "quillonsdk_remember.txt"; }
  // Tests use this to find temporary files left behind. Directory order is unspecified, so compare
  // the result directly only when at most one name is expected.
  std::vector<std::string> HomeEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home_.path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
  // A file as SetRememberMe would write it on machine-a, with lines replaced at will.
  std::string Written(std::vector<std::string> lines) {
    std::string out;
    // The break goes between lines and not after the last, as in the file SetRememberMe writes.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }
  // Tests replace lines by position, so the order is fixed: 0 is the remember flag, 1 to 4 the
  // sealed values and 5 the queue flag. The application identifier is sealed together with "|x|"
  // and the machine identifier, which is what ties the file to one machine.
  std::vector<std::string> GoodLines() {
    return {"isRemember=true",
            "appID=" + Seal("app-1|x|machine-a"),
            "appSecret=" + Seal("c2VjcmV0"),
            "appCode=" + Seal("code-9"),
            "brokerID=" + Seal("023"),
            "enableQueue=true"};
  }

  ScopedHome home_;
  ScopedEnv key_{"QUILLON_AES_KEY", kKey};
  TempDir machine_dir_;
  std::string previous_path_;
};

// The value-initialized identity that a read returns whenever something is missing or wrong.
// Comparing against it also shows that no field was left partly filled.
const RememberedIdentity kNothing{};

TEST_F(RememberMeTest, RoundTripBindsToThisMachine) {
  // The order matters: the checks after the loop look at the file of the second pass, which ends
  // in enableQueue=false.
  for (bool queue : {true, false}) {
    SCOPED_TRACE(queue);
    ASSERT_FALSE(SetRememberMe(true, "app-1", "c2VjcmV0", "code-9", "023", queue));
    EXPECT_EQ(GetDataRememberMe(),
              (RememberedIdentity{true, "app-1", "c2VjcmV0", "code-9", "023", queue}));
  }
  const std::string text = ReadFile(File());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(lines[0], "isRemember=true");
  EXPECT_EQ(lines[5], "enableQueue=false");
  const struct {
    const char* key;
    size_t plain;
  } sealed[] = {{"appID=", std::string("app-1|x|machine-a").size()},
                {"appSecret=", 8},
                {"appCode=", 6},
                {"brokerID=", 3}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(sealed[i].key);
    const std::string& line = lines[i + 1];
    ASSERT_EQ(line.rfind(sealed[i].key, 0), 0u);
    const std::string hex = line.substr(std::string(sealed[i].key).size());
    EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9a-f]+")));
    // Each plain byte takes two hexadecimal digits, and sealing adds a constant 56. The 17
    // characters of "app-1|x|machine-a" give 2 * 17 + 56 = 90 digits, and "023" gives 62.
    EXPECT_EQ(hex.size(), 2 * sealed[i].plain + 56);
  }
  // Skips the six characters of "appID=" and shows the joined form that is really stored.
  EXPECT_EQ(DecryptAES256(lines[1].substr(6), kKey).first, "app-1|x|machine-a");
}

TEST_F(RememberMeTest, FileIsPrivateAndReplacedWhole) {
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s1", "c1", "b1", false));
  // Left over from a version that wrote it readable by everyone.
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  struct stat first{};
  ASSERT_EQ(::stat(File().c_str(), &first), 0);
  const std::string old = ReadFile(File());
  // This descriptor stays on the old file whatever the name points to later. If the file were
  // rewritten in place, the new content would show through it.
  int raw = ::open(File().c_str(), O_RDONLY);
  ASSERT_GE(raw, 0);

  ::mode_t umask_before = ::umask(0);  // the mode must not depend on the umask
  Err err = SetRememberMe(true, "app-2", "s2", "c2", "b2", true);
  ::umask(umask_before);
  ASSERT_FALSE(err);

  struct stat second{};
  ASSERT_EQ(::stat(File().c_str(), &second), 0);
  // The mask also covers the set-user-ID, set-group-ID and sticky bits, so the mode must be
  // exactly 0600. Neither the 0644 of the old file nor the umask of 0 may show through.
  EXPECT_EQ(second.st_mode & 07777, 0600u);
  EXPECT_NE(second.st_ino, first.st_ino);  // a new file renamed over, not rewritten in place
  // Ten bytes more than the old content, so that text appended to the old file would be seen as
  // well.
  std::string seen(old.size() + 10, '\0');
  ssize_t n = ::pread(raw, seen.data(), seen.size(), 0);
  ::close(raw);
  EXPECT_EQ(seen.substr(0, n < 0 ? 0 : n), old);
  // The file under its final name is the only entry, so nothing temporary remains after the
  // rename.
  EXPECT_EQ(HomeEntries(), std::vector<std::string>{"quillonsdk_remember.txt"});
  EXPECT_EQ(GetDataRememberMe().appID, "app-2");

  // Clearing has to keep to the same mode and leave no extra file either.
  ASSERT_FALSE(ClearRememberMe());
  ASSERT_EQ(::stat(File().c_str(), &second), 0);
  EXPECT_EQ(second.st_mode & 07777, 0600u);
  EXPECT_EQ(HomeEntries(), std::vector<std::string>{"quillonsdk_remember.txt"});
}

TEST_F(RememberMeTest, SameIdentityIsSealedAfreshEachTime) {
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s", "c", "b", true));
  const std::string first = ReadFile(File());
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s", "c", "b", true));
  const std::string second = ReadFile(File());
  EXPECT_NE(first, second);
  // Compared line by line, because one differing line would be enough to make the whole texts
  // differ. The two flags are left out, being plain text and equal.
  for (size_t i = 1; i <= 4; ++i) EXPECT_NE(Lines(first)[i], Lines(second)[i]);
  EXPECT_EQ(GetDataRememberMe(), (RememberedIdentity{true, "app-1", "s", "c", "b", true}));
}

TEST_F(RememberMeTest, AnotherMachineRemembersNothing) {
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s", "c", "b", true));
  SetMachine("machine-b\n");
  EXPECT_EQ(GetDataRememberMe(), kNothing);
  SetMachine("machine-a");  // the line break is not part of the identifier
  EXPECT_TRUE(GetDataRememberMe().isRemember);
  // "machine-a" is a prefix of this identifier, so the comparison has to cover the whole text.
  SetMachine("machine-a2\n");
  EXPECT_EQ(GetDataRememberMe(), kNothing);
}

TEST_F(RememberMeTest, ClearingKeepsTheFileWithEmptyValues) {
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s", "c", "b", true));
  ASSERT_FALSE(ClearRememberMe());
  // The file is kept rather than removed, and reading it gives the same result as having no file.
  EXPECT_EQ(ReadFile(File()), kCleared);
  EXPECT_EQ(GetDataRememberMe(), kNothing);
}

TEST_F(RememberMeTest, ClearingWithoutAFileFailsAndCreatesNone) {
  Err err = ClearRememberMe();
  ASSERT_TRUE(err);
  // The error text follows a fixed pattern of operation, path and system message, which callers
  // can see.
  EXPECT_EQ(*err, "open " + File().string() + ": No such file or directory");
  EXPECT_TRUE(HomeEntries().empty());
}

TEST_F(RememberMeTest, FlagsAcceptTheListedSpellingsOnly) {
  // Anything outside the listed spellings counts as false and not as an error; mixed case such as
  // "tRUE", surrounding spaces and other numbers are not accepted.
  struct Case {
    const char* text;
    bool value;
  } cases[] = {
      {"1", true},      {"t", true},      {"T", true},     {"TRUE", true},   {"true", true},
      {"True", true},   {"0", false},     {"f", false},    {"F", false},     {"FALSE", false},
      {"false", false}, {"False", false}, {"tRUE", false}, {"yes", false},   {"", false},
      {" true", false}, {"true ", false}, {"2", false},    {"on", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    std::vector<std::string> lines = GoodLines();
    lines[0] = std::string("isRemember=") + c.text;
    WriteFile(File(), Written(lines));
    EXPECT_EQ(GetDataRememberMe().isRemember, c.value);

    lines = GoodLines();
    lines[5] = std::string("enableQueue=") + c.text;
    WriteFile(File(), Written(lines));
    RememberedIdentity got = GetDataRememberMe();
    // A bad queue flag turns off just that flag, and the rest of the identity is still given. A
    // bad remember flag drops everything.
    EXPECT_TRUE(got.isRemember);
    EXPECT_EQ(got.enableQueue, c.value);
  }
}

TEST_F(RememberMeTest, EveryFailureRemembersNothing) {
  WriteFile(File(), Written(GoodLines()));
  // Proves that the unspoiled lines work, so each failure below comes from the one line that was
  // replaced.
  ASSERT_EQ(GetDataRememberMe(),
            (RememberedIdentity{true, "app-1", "c2VjcmV0", "code-9", "023", true}));

  // Each row spoils one line of an otherwise good file. Keys are case-sensitive, so "appcode="
  // counts as missing. The cut cipher text lacks its first two digits, which is one byte. The
  // joiner must occur exactly once with something behind it: "app|x|1|x|machine-a" has two, so it
  // could be split in more than one way and is refused.
  struct Case {
    const char* what;
    size_t line;  // replaced line, or 6 for none
    std::string text;
  } cases[] = {
      {"flag false", 0, "isRemember=false"},
      {"flag missing", 0, "# nothing"},
      {"identifier missing", 1, ""},
      {"identifier empty", 1, "appID="},
      {"secret empty", 2, "appSecret="},
      {"code missing", 3, "appcode=" + Seal("code-9")},
      {"broker empty", 4, "brokerID="},
      {"not hexadecimal", 2, "appSecret=zz" + Seal("c2VjcmV0")},
      {"cut cipher text", 3, "appCode=" + Seal("code-9").substr(2)},
      {"another key", 4, "brokerID=" + Seal("023", kOtherKey)},
      {"no joiner", 1, "appID=" + Seal("app-1machine-a")},
      {"other joiner", 1, "appID=" + Seal("app-1|X|machine-a")},
      {"joiner inside the identifier", 1, "appID=" + Seal("app|x|1|x|machine-a")},
      {"empty machine part", 1, "appID=" + Seal("app-1|x|")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = GoodLines();
    lines[c.line] = c.text;
    WriteFile(File(), Written(lines));
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }

  // From here on the file is good and its surroundings are spoiled instead.
  WriteFile(File(), Written(GoodLines()));
  {
    SCOPED_TRACE("machine identifier missing");
    fs::remove(MachinePath());
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }
  // An empty identifier, one that is just a line break, and the word "uninitialized" do not
  // identify a machine, so they are treated like a missing file.
  for (const char* content : {"", "\n", "uninitialized\n"}) {
    SCOPED_TRACE(std::string("machine identifier [") + content + "]");
    SetMachine(content);
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }
  // Puts the good identifier back; otherwise the blocks below would pass because of the machine
  // and not because of what they change.
  SetMachine("machine-a\n");
  {
    SCOPED_TRACE("the key setting changed");
    ScopedEnv other("QUILLON_AES_KEY", kOtherKey);
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }
  {
    SCOPED_TRACE("no file");
    fs::remove(File());
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }
  {
    SCOPED_TRACE("not a readable file");
    // A directory under the file's name exists but cannot be read as a file.
    fs::create_directory(File());
    EXPECT_EQ(GetDataRememberMe(), kNothing);
  }
}

TEST_F(RememberMeTest, ALineTooLongHidesTheValuesBehindIt) {
  // The text alone fills the limit, so with its line break the line is one byte too long.
  const std::string tooLong(kMaxConfigLine, 'x');
  std::vector<std::string> lines = GoodLines();
  // Placed just before the queue flag, so reading stops after the four sealed values. The identity
  // is still complete and the flag falls back to false, though the file says true.
  lines.insert(lines.begin() + 5, tooLong);
  WriteFile(File(), Written(lines));
  EXPECT_EQ(GetDataRememberMe(),
            (RememberedIdentity{true, "app-1", "c2VjcmV0", "code-9", "023", false}));

  lines = GoodLines();
  // Now the secret, the code and the broker lie behind the long line, and without them nothing is
  // remembered.
  lines.insert(lines.begin() + 2, tooLong);
  WriteFile(File(), Written(lines));
  EXPECT_EQ(GetDataRememberMe(), kNothing);

  lines = GoodLines();
  lines.push_back(tooLong);  // never read: every value comes before it
  WriteFile(File(), Written(lines));
  EXPECT_EQ(GetDataRememberMe(),
            (RememberedIdentity{true, "app-1", "c2VjcmV0", "code-9", "023", true}));
}

TEST_F(RememberMeTest, NotRememberedIsWrittenButNotGiven) {
  ASSERT_FALSE(SetRememberMe(false, "app-1", "s", "c", "b", true));
  const std::vector<std::string> lines = Lines(ReadFile(File()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "isRemember=false");
  // The line is longer than its bare key, so a value was stored although the flag is false. The
  // flag alone keeps it from being given out.
  EXPECT_GT(lines[2].size(), std::string("appSecret=").size());
  EXPECT_EQ(GetDataRememberMe(), kNothing);
}

TEST_F(RememberMeTest, FailedSetLeavesTheFileAsItWas) {
  ASSERT_FALSE(SetRememberMe(true, "app-1", "s", "c", "b", true));
  const std::string before = ReadFile(File());
  {
    SCOPED_TRACE("machine identifier missing");
    // Without the identifier there is nothing to bind to, so the call must fail before it touches
    // the file.
    fs::remove(MachinePath());
    Err err = SetRememberMe(true, "app-2", "s", "c", "b", false);
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, "open " + MachinePath().string() + ": No such file or directory");
    SetMachine("machine-a\n");
  }
  {
    SCOPED_TRACE("key setting not usable");
    // The key is refused at sealing time, which must also come before any change to the file.
    ScopedEnv bad("QUILLON_AES_KEY", "not-a-key");
    EXPECT_TRUE(SetRememberMe(true, "app-2", "s", "c", "b", false));
  }
  // Comparing the full text works because sealing again would change it even for an equal
  // identity.
  EXPECT_EQ(ReadFile(File()), before);
  EXPECT_EQ(HomeEntries(), std::vector<std::string>{"quillonsdk_remember.txt"});
}

TEST_F(RememberMeTest, WriteErrorsAreReturnedAndLeaveNoTemporaryFile) {
  {
    SCOPED_TRACE("home directory missing");
    ScopedEnv home("HOME", (home_.path() / "gone").string());
    Err err = SetRememberMe(true, "app-1", "s", "c", "b", true);
    ASSERT_TRUE(err);
    // Only the start of the message is compared, as the rest of the path and the system's wording
    // are not fixed here.
    EXPECT_EQ(err->rfind("open " + (home_.path() / "gone").string(), 0), 0u) << *err;
  }
  {
    SCOPED_TRACE("a directory in the file's place");
    // A file cannot be renamed over a directory. The new content is written first and the failure
    // comes in the last step, which is why the temporary file has to be cleaned up.
    fs::create_directory(File());
    Err err = SetRememberMe(true, "app-1", "s", "c", "b", true);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("rename " + File().string(), 0), 0u) << *err;
    EXPECT_EQ(HomeEntries(), std::vector<std::string>{"quillonsdk_remember.txt"});
    EXPECT_TRUE(fs::is_directory(File()));
  }
}

TEST_F(RememberMeTest, LinesAreReadLikeTheConfigurationFile) {
  // The rules are the same as for the environment setting: the first line holding the key wins,
  // the key text is cut out wherever it occurs, and spaces stay. "#appCode=x appCode=y" therefore
  // gives "#x y".
  struct Case {
    std::string content;
    const char* key;
    std::string want;
  } cases[] = {
      {"a=1\nappCode=xyz\nappCode=second", "appCode=", "xyz"},
      {"#appCode=x appCode=y", "appCode=", "#x y"},
      {"appCode= spaced \r\nnext", "appCode=", " spaced "},
      {"nothing here", "appCode=", ""},
      {"", "appCode=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(File(), c.content);
    auto [value, err] = getRememberMeFromConfigFile(c.key);
    EXPECT_FALSE(err);
    EXPECT_EQ(value, c.want);
  }
  // A missing file is an error here, unlike a missing key, which gives an empty value.
  fs::remove(File());
  EXPECT_TRUE(getRememberMeFromConfigFile("appCode=").second);
}

TEST_F(RememberMeTest, MachineIdentifierIsTheFileWithoutItsLineBreak) {
  SetMachine("0123abcd\n");
  EXPECT_EQ(MachineID(), (Result<std::string>{"0123abcd", std::nullopt}));
  // Returns the path that was set before, which is how the fixture can restore it.
  std::string path = SetMachineIDPath("/etc/machine-id");
  EXPECT_EQ(path, MachinePath().string());
  // Not every system has this file, so the check is made only where it exists. Its content is
  // unknown, so it is merely required to be non-empty and the same on a second read.
  if (fs::exists("/etc/machine-id")) {
    auto [id, err] = MachineID();
    EXPECT_FALSE(err);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(MachineID().first, id);
  }
  SetMachineIDPath(path);
}

// The two identities of the writer process below.
const RememberedIdentity kFirst{true, "app-first", "secret-first", "code-first", "broker-1", true};
// Differs from kFirst in each field but isRemember, so a read that combined parts of both would
// equal neither.
const RememberedIdentity kSecond{true, "app-second", "secret-second", "code-2", "broker-2", false};

Err Remember(const RememberedIdentity& r) {
  return SetRememberMe(r.isRemember, r.appID, r.appSecret, r.appCode, r.brokerID, r.enableQueue);
}

// Runs only as the second process of OneReadNeverMixesTheIdentitiesOfAnotherWriter: replaces
// the remember-me file with kSecond and kFirst in turn, as fast as it can, from its first
// replacement (when it says so) until its input ends. The home directory and the key setting come
// through the environment, the machine identifier's path as the first line of its input.
TEST(RememberMeWriter, DISABLED_Alternate) {
  // Disabled tests can still be switched on by hand, and without a parent process there is no
  // input to follow.
  if (!TestProgramProcess::IsChild()) GTEST_SKIP() << "runs only when started by the test";
  std::string machinePath;
  // Reads one byte at a time so that nothing past the line break is consumed. The loop also ends
  // if the input closes early.
  for (char c; ::read(TestProgramProcess::kChildInput, &c, 1) == 1 && c != '\n';) {
    machinePath.push_back(c);
  }
  SetMachineIDPath(machinePath);
  pollfd input{TestProgramProcess::kChildInput, POLLIN, 0};
  // With a timeout of 0, poll returns 0 while the input is open and silent. When the parent closes
  // its end, poll reports that and the loop stops.
  for (size_t n = 0; ::poll(&input, 1, 0) == 0; ++n) {
    // Starts with kSecond because the parent has already written kFirst, so the first replacement
    // really changes the file.
    ASSERT_FALSE(Remember(n % 2 == 0 ? kSecond : kFirst));
    // Sent once, after the first replacement has succeeded, so the parent does not start counting
    // before the file is being changed.
    if (n == 0) ASSERT_EQ(::write(TestProgramProcess::kChildOutput, "w", 1), 1);
  }
}

TEST_F(RememberMeTest, OneReadNeverMixesTheIdentitiesOfAnotherWriter) {
  // Makes sure there is a complete file before the writer starts, so that no read finds it
  // missing.
  ASSERT_FALSE(Remember(kFirst));
  TestProgramProcess writer("RememberMeWriter.DISABLED_Alternate");
  const std::string line = MachinePath().string() + "\n";
  ASSERT_EQ(::write(writer.ToChild(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
  char writing = 0;
  // Blocks until the writer reports its first replacement. If the writer ended before that, the
  // read would return 0 and the test would stop here.
  ASSERT_EQ(::read(writer.FromChild(), &writing, 1), 1);
  // At least 1,000 reads, and on until both identities were read.
  size_t first = 0, second = 0, mixed = 0;
  // Goes past 1,000 reads only while one identity has not been seen yet, and stops at 1,000,000 so
  // that a stuck writer cannot keep the test running forever.
  for (size_t n = 0; n < 1000 || ((first == 0 || second == 0) && n < 1000000); ++n) {
    const RememberedIdentity got = GetDataRememberMe();
    if (got == kFirst) {
      ++first;
    } else if (got == kSecond) {
      ++second;
    } else if (++mixed == 1) {
      // Reported in detail for the first mixed read only; the rest are just counted. An empty
      // identity also lands here, so a moment without a readable file would count as a failure
      // too.
      ADD_FAILURE() << "read " << n << " mixes: " << got.appID << ", " << got.appCode << ", "
                    << got.brokerID << ", " << got.enableQueue;
    }
  }
  EXPECT_EQ(mixed, 0u) << "of " << first + second + mixed << " reads";
  // Both identities must have been read; otherwise the reads never overlapped a change and the
  // zero above would prove nothing.
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, 0u);
  EXPECT_EQ(writer.Finish(), 0);
}

}  // namespace
}  // namespace quillon::util
