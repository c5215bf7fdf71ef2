// Keeps the `i` wrapper list, the C header and the shared library in step: the list is sorted
// and numbered, every symbol the library exports is declared in the header, every exported `i`
// symbol is in the list, and the Windows definition file says what the list says.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Row {
  int ordinal;
  const char* wrapper;
  const char* target;
  bool same;  // the export under a second name
};

// Each line of the included list becomes one Row. The names are turned into text and never used as
// symbols, so this test needs no declaration of the wrappers or their targets. A kind other than
// SAME gives same = false.
#define QUILLON_I_WRAPPER(ordinal, wrapper, target, kind) \
  Row{ordinal, #wrapper, #target, std::string_view(#kind) == "SAME"},
const std::vector<Row> kRows = {
#include "export/i_wrappers.inc"
};
#undef QUILLON_I_WRAPPER

// A file that cannot be opened reads as the empty string, so callers have to check for that.
// Binary mode leaves line ends as they are.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stream from popen must be closed with pclose, which also waits for the child process; fclose
// would not do.
struct PipeCloser {
  void operator()(FILE* f) const { ::pclose(f); }
};

// Name -> address of every function the library exports.
std::map<std::string, std::string> ExportedFunctions() {
  const std::string command =
      std::string(QUILLON_NM) + " -D --defined-only '" + QUILLON_LIBRARY_FILE + "'";
  std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
  std::map<std::string, std::string> out;
  // A failed start gives an empty map, and loops over an empty map check nothing. The tests
  // therefore also demand at least one symbol.
  if (!pipe) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Keeps code symbols, global (T) or weak (W). Lines with fewer than three fields are skipped.
    // The address stays text, since it is only compared for equality.
    if (fields >> address >> type >> name && (type == "T" || type == "W")) out[name] = address;
  }
  return out;
}

TEST(CInterfaceWrappers, ListIsNumberedInAsciiOrder) {
  // Stops the test on a wrong size, because the fixed indexes at the end would otherwise read past
  // the list.
  ASSERT_EQ(kRows.size(), 48u);
  for (size_t i = 0; i < kRows.size(); ++i) {
    SCOPED_TRACE(kRows[i].wrapper);
    EXPECT_EQ(kRows[i].ordinal, static_cast<int>(i) + 1);
    // strcmp compares bytes, so upper case sorts before lower case; strictly less also rules out
    // duplicate names.
    if (i > 0) EXPECT_LT(std::strcmp(kRows[i - 1].wrapper, kRows[i].wrapper), 0);
    if (kRows[i].same) EXPECT_EQ(std::string(kRows[i].wrapper), std::string("i") + kRows[i].target);
  }
  EXPECT_STREQ(kRows[12].wrapper, "iCreateContext");
  EXPECT_STREQ(kRows[35].wrapper, "iIsConnect");
  EXPECT_STREQ(kRows[47].wrapper, "iUnSubscribe");
}

TEST(CInterfaceWrappers, LibraryExportsOnlyDeclaredCFunctions) {
  const auto exported = ExportedFunctions();
  ASSERT_FALSE(exported.empty()) << "no symbols read from " << QUILLON_LIBRARY_FILE;
  const std::string header = ReadFile(QUILLON_HEADER_FILE);
  ASSERT_FALSE(header.empty());
  for (const auto& [name, address] : exported) {
    SCOPED_TRACE(name);
    EXPECT_NE(name.rfind("_Z", 0), 0u) << "a C++ symbol escapes the library";
    // The word boundary stops a name from matching the tail of a longer one: CreateContext is not
    // found inside iCreateContext.
    EXPECT_TRUE(std::regex_search(header, std::regex("\\b" + name + "\\s*\\(")))
        << "exported but not declared in the header";
  }
}

TEST(CInterfaceWrappers, ExportedWrappersMatchTheList) {
  const auto exported = ExportedFunctions();
  std::set<std::string> listed;
  for (const Row& row : kRows) {
    listed.insert(row.wrapper);
    SCOPED_TRACE(row.wrapper);
    const auto wrapper = exported.find(row.wrapper);
    const auto target = exported.find(row.target);
    // A family not built yet has neither; a built one has both.
    EXPECT_EQ(wrapper != exported.end(), target != exported.end());
    if (row.same && wrapper != exported.end() && target != exported.end()) {
      EXPECT_EQ(wrapper->second, target->second) << "not the export under a second name";
    }
  }
  for (const auto& [name, address] : exported) {
    // The capital after the i separates wrappers from ordinary names that merely begin with i.
    if (name.size() > 1 && name[0] == 'i' && std::isupper(static_cast<unsigned char>(name[1]))) {
      EXPECT_TRUE(listed.count(name)) << name << " is exported but not in export/i_wrappers.inc";
    }
  }
  // Fails when no symbols could be read, a case in which the comparisons above would all hold.
  EXPECT_TRUE(exported.count("iCreateContext"));
}

TEST(CInterfaceWrappers, WindowsDefinitionFileFollowsTheList) {
  std::istringstream def(ReadFile(QUILLON_WINDOWS_DEF_FILE));
  std::vector<std::string> exports;
  bool inExports = false;
  for (std::string line; std::getline(def, line);) {
    if (line == "EXPORTS") {
      inExports = true;
    } else if (inExports && !line.empty()) {
      exports.push_back(line);
    }
  }
  // The sizes must agree before exports is indexed by the rows below.
  ASSERT_EQ(exports.size(), kRows.size());
  for (size_t i = 0; i < kRows.size(); ++i) {
    const Row& row = kRows[i];
    const std::string name =
        row.same ? std::string(row.wrapper) + "=" + row.target : std::string(row.wrapper);
    // A row with same set reads wrapper=target @ordinal, the others just wrapper @ordinal,
    // indented by exactly four spaces.
    EXPECT_EQ(exports[i], "    " + name + " @" + std::to_string(row.ordinal));
  }
}

}  // namespace
