/*
 * Tests the version-list lookup: the request it sends, the gateway it chooses, and how failures
 * come back as status, list and error. The sandbox receives the requests and hands them back for
 * inspection. Tests vary the outcome by rewriting the configuration, scripting an answer or
 * overriding the host through the environment.
 */
#include "access/repository/external.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/session_sandbox.h"

namespace quillon::repository {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::SessionSandboxTest;

class ExternalRepositoryTest : public SessionSandboxTest {};

TEST_F(ExternalRepositoryTest, PlainGetOfTheList) {
  auto [status, list, err] = ExternalRepository{}.GetVersion("STAND_ALONE", "098");
  ASSERT_FALSE(err) << *err;
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->empty());
  EXPECT_EQ((*list)[0].Key.Platform, "python_x64");
  EXPECT_EQ((*list)[0].Key.OS, "linux_amd64");
  EXPECT_EQ((*list)[0].CurrentVersion, "0.4.0");
  EXPECT_EQ((*list)[0].MinimumVersion, "0.3.0");

  const auto received = VersionRequests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Method, "GET");
  EXPECT_EQ(received[0].Target, "/sdk-open-api/sdk-version.json");
  EXPECT_EQ(received[0].Body, "");
  EXPECT_TRUE(received[0].HeaderValues("Content-Type").empty());
  EXPECT_TRUE(received[0].HeaderValues("Authorization").empty());
}

// Broker "098" goes to the test host even under prod, and the uat environment sends "002" there
// too. The match is exact: "098 " with a trailing space goes to the production host.
TEST_F(ExternalRepositoryTest, HostFollowsBrokerAndEnvironment) {
  struct Case {
    const char* config;
    const char* brokerID;
    const char* gateway;
  } cases[] = {
      {"environment=prod", "098", "api-uat"},
      {"environment=prod", "002", "api"},
      {"environment=prod", "098 ", "api"},
      {"environment=prod", "SANDBOX", "api"},
      {"environment=uat", "002", "api-uat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " / " + c.brokerID);
    WriteConfig(c.config);
    auto [status, list, err] = ExternalRepository{}.GetVersion("STAND_ALONE", c.brokerID);
    ASSERT_FALSE(err) << *err;
    const auto received = VersionRequests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Gateway, c.gateway);
  }
}

TEST_F(ExternalRepositoryTest, Failures) {
  {
    SCOPED_TRACE("another status");
    ScriptVersionList(404, "not here");
    auto [status, list, err] = ExternalRepository{}.GetVersion("STAND_ALONE", "098");
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(list);
    // The body of a non-200 answer becomes the error text unchanged, and its status is kept.
    EXPECT_EQ(err, Err("not here"));
  }
  {
    SCOPED_TRACE("undecodable");
    // Valid JSON, but an object where a list is expected: the status comes back as 0 although the
    // server answered 200.
    ScriptVersionList(200, R"({"key":1})");
    auto [status, list, err] = ExternalRepository{}.GetVersion("STAND_ALONE", "098");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(list);
    EXPECT_TRUE(err);
  }
  {
    SCOPED_TRACE("no configuration");
    // The file exists but names no environment, which gives the same error as an unreadable one.
    WriteConfig("param=x");
    auto [status, list, err] = ExternalRepository{}.GetVersion("STAND_ALONE", "098");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, Err("Can not read configuration file"));
  }
}

TEST_F(ExternalRepositoryTest, HostThatDoesNotResolveMeansNoInternet) {
  // The .invalid top-level domain is reserved and does not resolve, so the lookup fails at name
  // resolution.
  ScopedEnv host("QUILLON_API_HOST_UAT", "no-such-host.invalid");
  auto [status, list, err] = ExternalRepository{}.GetVersion("SLAVE", "098");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, Err(kNoInternetMessage));
}

TEST_F(ExternalRepositoryTest, OtherTransportErrorsPassUnchanged) {
  // A numeric address needs no name resolution, so the failure comes from connecting to a port
  // where normally nothing listens. The exact text belongs to the transport; the test just
  // requires that it is not the no-internet message.
  ScopedEnv host("QUILLON_API_HOST_UAT", "127.0.0.1:1");
  auto [status, list, err] = ExternalRepository{}.GetVersion("MASTER", "098");
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(err);
  EXPECT_NE(*err, kNoInternetMessage);
}

}  // namespace
}  // namespace quillon::repository
