// Every member of the account, portfolio and trade C records carries a value of its own from the
// broker's JSON key through the core record into the C record. The keys expected here
// (testing/account_members.h) are written apart from the code's tables, so that a swapped,
// missing or doubled binding in either layer fails. Flags cannot be told apart by their values:
// each runs in a variant of its own in which it alone is true.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/model/account.h"
#include "core/model/trade.h"
#include "core/util/json.h"
#include "export/account.h"
#include "export/convert.h"
#include "export/member_count.h"
#include "testing/account_members.h"

namespace quillon::cinterface {
namespace {

using quillon::testing::accounts::Json;
using quillon::testing::accounts::Kind;
using quillon::testing::accounts::Member;
using quillon::testing::accounts::Members;
using quillon::testing::accounts::Read;
using quillon::testing::accounts::Release;

constexpr int64_t kAbove32Bits = int64_t{1} << 32;

// The value of member `i`; a flag is true only in its own variant (`only`).
Json SentValue(Kind kind, int i, std::optional<int> only) {
  switch (kind) {
    case Kind::Text: return "t" + std::to_string(i);
    case Kind::Int32: return 1000 + i;
    case Kind::Int64: return kAbove32Bits + 1000 + i;  // kept whole in a C `long`
    case Kind::Double: return i + 0.25;
    case Kind::Bool: return only == i;
  }
  return nullptr;
}

template <class C, class K>
void ExpectEveryMemberCarriesItsOwnValue() {
  const auto members = Members<C>();
  std::set<std::string> keys;
  for (const Member<C>& m : members) EXPECT_TRUE(keys.insert(m.key).second) << m.key;
  ASSERT_EQ(members.size(), MemberCount<C>()) << "the test's table leaves a member out";

  std::vector<std::optional<int>> variants{std::nullopt};
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].kind == Kind::Bool) variants.push_back(static_cast<int>(i));
  }
  for (std::optional<int> only : variants) {
    SCOPED_TRACE(only ? std::string("only ") + members[*only].key + " true" : "no flag true");
    Json sent = Json::object();
    for (size_t i = 0; i < members.size(); ++i) {
      sent[members[i].key] = SentValue(members[i].kind, static_cast<int>(i), only);
    }
    K core{};
    ASSERT_EQ(util::ConvertJSONByteToStruct(sent.dump(), core), std::nullopt) << sent.dump();
    C out = ToC<C>(core);
    const Json seen = Read(out);
    Release(out);
    for (const Member<C>& m : members) {
      EXPECT_EQ(seen[m.key], sent[m.key]) << m.key;
      if (m.kind == Kind::Double) EXPECT_TRUE(seen[m.key].is_number_float()) << m.key;
      if (m.kind == Kind::Int64 || m.kind == Kind::Int32) {
        EXPECT_TRUE(seen[m.key].is_number_integer()) << m.key;
      }
    }
  }
}

TEST(AccountRecordRoundTrip, DerivativesAccount) {
  ExpectEveryMemberCarriesItsOwnValue<accountInfo, model::DerivativesAccountInfo>();
}
TEST(AccountRecordRoundTrip, EquityAccount) {
  ExpectEveryMemberCarriesItsOwnValue<equityAccountInfo, model::EquityAccountInfo>();
}
TEST(AccountRecordRoundTrip, DerivativesPosition) {
  ExpectEveryMemberCarriesItsOwnValue<portfolio, model::PortfolioInfo>();
}
TEST(AccountRecordRoundTrip, EquityHolding) {
  ExpectEveryMemberCarriesItsOwnValue<equityPortfolio, model::PortfolioInfoEquity>();
}
TEST(AccountRecordRoundTrip, DerivativesTrade) {
  ExpectEveryMemberCarriesItsOwnValue<trade, model::Trade>();
}
TEST(AccountRecordRoundTrip, EquityTrade) {
  ExpectEveryMemberCarriesItsOwnValue<::EquityTrade, model::EquityTrade>();
}

}  // namespace
}  // namespace quillon::cinterface
