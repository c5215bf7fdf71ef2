/*
 * Checks how a repository result becomes a business response, first by calling ToBusinessResponse
 * with hand-made results, then through Serve with a real request to the sandbox. A status below
 * 100 turns into an error without data. From 100 up there is always a response: a set error makes
 * it a refusal with that text as Message, and an absent one makes it a success. The small answer
 * types at the top stand for the three shapes of data: an object, a list, and an answer of which
 * only a part is handed on.
 */
#include "access/service/business.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "access/repository/daemon_common.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::business_test {

struct Info {
  std::string OrderNo;
  bool operator==(const Info&) const = default;
};
// Being in the namespace of Info, this overload can be found by argument-dependent lookup on
// Tag<Info>. The string is the JSON key of the member.
constexpr auto Fields(util::Tag<Info>) { return std::tuple{util::Field{"orderNo", &Info::OrderNo}}; }

struct Result1 {
  std::string OrderNo;
  bool operator==(const Result1&) const = default;
};
constexpr auto Fields(util::Tag<Result1>) {
  return std::tuple{util::Field{"orderNo", &Result1::OrderNo}};
}

// A batch-cancel answer: its operations hand on only the results.
struct Batch {
  std::vector<Result1> Results;
  std::string Other;
};
constexpr auto Fields(util::Tag<Batch>) {
  return std::tuple{util::Field{"results", &Batch::Results}, util::Field{"other", &Batch::Other}};
}

}  // namespace quillon::business_test

// The specialization must be declared before ToBusinessResponse is first used with Batch. Its type
// decides what Data holds, on success and on refusal alike.
template <>
struct quillon::service::BusinessData<quillon::business_test::Batch> {
  using type = std::vector<quillon::business_test::Result1>;
  // Takes the answer as an rvalue so that the results are moved out; Other is dropped with the
  // rest of the answer.
  static type From(quillon::business_test::Batch&& answer) { return std::move(answer.Results); }
};

namespace quillon::business_test {
namespace {

using repository::NoAnswer;
using repository::RestResult;
using service::ToBusinessResponse;

template <class Answer>
RestResult<Answer> Repo(int64_t status, std::optional<Answer> answer, Err error) {
  return {status, std::move(answer), std::move(error)};
}

TEST(BusinessResponseTest, AStatusBelow100IsTheRepositoryError) {
  // 99 is the upper edge of the error range; the next test starts at 100, the lowest status that
  // gives a response.
  for (int64_t status : {0, -1, 99}) {
    SCOPED_TRACE(status);
    auto [response, err] = ToBusinessResponse(Repo<Info>(status, std::nullopt, "no session"));
    EXPECT_EQ(err, Err("no session"));
    EXPECT_FALSE(response.Data.has_value());
    // An empty text is still a set error, so it must not be mistaken for success.
    auto [none, noneErr] = ToBusinessResponse(RestResult<NoAnswer>{status, Err("")});
    EXPECT_EQ(noneErr, Err(""));
  }
}

TEST(BusinessResponseTest, ARefusalCarriesTheEmptyValueOfTheOperationsType) {
  const std::string body = R"({"code":"E1", "message":"bad"})";
  {
    auto [r, err] = ToBusinessResponse(Repo<Info>(100, std::nullopt, body));
    ASSERT_FALSE(err);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.StatusCode, 100);
    ASSERT_NE(model::DataAs<Info>(r), nullptr);
    EXPECT_EQ(*model::DataAs<Info>(r), Info{});
    EXPECT_EQ(r.Message, body);
  }
  {
    auto [r, err] = ToBusinessResponse(Repo<std::vector<Info>>(400, std::nullopt, body));
    ASSERT_FALSE(err);
    ASSERT_NE(model::DataAs<std::vector<Info>>(r), nullptr);
    EXPECT_TRUE(model::DataAs<std::vector<Info>>(r)->empty());
  }
  {
    auto [r, err] = ToBusinessResponse(Repo<Batch>(300, std::nullopt, body));
    ASSERT_FALSE(err);
    // Data holds the type named by BusinessData, here the vector, so asking for Batch itself gives
    // null.
    EXPECT_EQ(model::DataAs<Batch>(r), nullptr);
    ASSERT_NE(model::DataAs<std::vector<Result1>>(r), nullptr);
    EXPECT_TRUE(model::DataAs<std::vector<Result1>>(r)->empty());
  }
  {
    // The status alone does not make a success: 204 with a set error, even an empty one, is a
    // refusal. NoAnswer has no value to offer, so Data stays empty.
    auto [r, err] = ToBusinessResponse(RestResult<NoAnswer>{204, Err("")});
    ASSERT_FALSE(err);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.StatusCode, 204);
    EXPECT_FALSE(r.Data.has_value());
    EXPECT_EQ(r.Message, "");
  }
}

TEST(BusinessResponseTest, ASuccessCarriesTheAnswer) {
  {
    auto [r, err] = ToBusinessResponse(Repo<Info>(200, Info{"X1"}, std::nullopt));
    ASSERT_FALSE(err);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.StatusCode, 200);
    ASSERT_NE(model::DataAs<Info>(r), nullptr);
    EXPECT_EQ(*model::DataAs<Info>(r), Info{"X1"});
    EXPECT_EQ(r.Message, "");
  }
  {
    auto [r, err] =
        ToBusinessResponse(Repo<Batch>(207, Batch{{{"1"}, {"2"}}, "dropped"}, std::nullopt));
    ASSERT_FALSE(err);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.StatusCode, 207);
    ASSERT_NE(model::DataAs<std::vector<Result1>>(r), nullptr);
    EXPECT_EQ(*model::DataAs<std::vector<Result1>>(r), (std::vector<Result1>{{"1"}, {"2"}}));
  }
  {
    auto [r, err] = ToBusinessResponse(RestResult<NoAnswer>{200, std::nullopt});
    ASSERT_FALSE(err);
    EXPECT_TRUE(r.Success);
    EXPECT_FALSE(r.Data.has_value());
  }
}

// The placeholders take the host, the broker and the one string argument, in that order. For
// broker B1 and "12/3" the path becomes /api/vamu/v1/B1/mktrep/orders/12%2F3.
inline constexpr repository::Endpoint<repository::NoBody, Info, std::string> GetOrder{
    .name = "GetOrder",
    .method = "GET",
    .format = "%s/api/vamu/v1/%s/mktrep/orders/%s",
    .headers = repository::HeaderSet::Short,
    .securitiesType = constant::SecuritiesTypeEquity};

class ServeTest : public quillon::testing::SandboxTest {};

TEST_F(ServeTest, TheCallersContextNamesTheSession) {
  quillon::testing::ScopedHome home;
  std::ofstream(home.path() / "quillonsdk_config.txt") << "environment=uat";
  // The host includes this test's prefix, so its requests land below the path that Path() scripts.
  quillon::testing::ScopedEnv host("QUILLON_API_HOST_UAT", sandbox().ApiUatHost() + Prefix());
  auto keeper = repository::createDaemonInstance("STAND_ALONE");
  ASSERT_FALSE(keeper->Start());
  auto [channel, setErr] = keeper->SetContext("", "serve-" + Prefix(), "s", "c", "B1", "t", "r",
                                              3600, false, 0, "ua");
  ASSERT_FALSE(setErr);
  // The double blank is deliberate: Message must equal the body as received, which parsing and
  // writing the JSON again would not preserve.
  const std::string body = R"({"code":"E1",  "message":"no"})";
  // The slash inside the order number must arrive escaped. Unescaped it would split into two path
  // segments and miss this scripted answer.
  sandbox().Script(quillon::testing::ScriptedAnswer{
      "GET", Path("/api/vamu/v1/B1/mktrep/orders/12%2F3"), 400, {}, body, 0});

  model::Context context;
  context.ChannelID = channel;
  context.Configuration.DaemonType = "STAND_ALONE";
  config::Configuration Config;
  // The context holds only the channel and the daemon type; the broker B1 in the path comes from
  // the session stored under that channel.
  auto [refused, err] = service::Serve(GetOrder, Config, context, std::string("12/3"));
  ASSERT_FALSE(err) << *err;
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.StatusCode, 400);
  ASSERT_NE(model::DataAs<Info>(refused), nullptr);
  EXPECT_EQ(refused.Message, body);

  context.ChannelID = "unknown-" + Prefix();
  auto [none, notFound] = service::Serve(GetOrder, Config, context, std::string("1"));
  EXPECT_EQ(notFound, Err("Context was not found"));
}

}  // namespace
}  // namespace quillon::business_test
