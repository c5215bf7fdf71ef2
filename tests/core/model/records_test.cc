/*
 * Checks the records that the core shares: error text, typed response data, callback handles, the
 * channel id, and the login, version and stream-token records. The JSON tests either write a
 * record and compare the whole text or read a text and look at single members. The channel id is
 * state of the whole process, so its test saves the value first and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/constant/constant.h"
#include "core/model/authentication.h"
#include "core/model/model.h"

namespace quillon::model {
namespace {

using util::ConvertJSONByteToStruct;
using util::ConvertToReader;

TEST(CoreRecordsTest, ErrorTextIsItsMessageAlone) {
  Error e{"E123", "Order rejected"};
  EXPECT_EQ(*e.AsErr(), "Order rejected");
  EXPECT_EQ(*(Error{"", ""}.AsErr()), "");
}

// The data is found only under exactly the type that was stored: a list of int64_t is not found as
// a list of int32_t. Assigning new data replaces the earlier type along with its value.
TEST(CoreRecordsTest, BusinessResponseDataTellsItsType) {
  BusinessResponse r;
  EXPECT_EQ(DataAs<std::vector<int64_t>>(r), nullptr);
  r.Data = std::vector<int64_t>{1, 2};
  ASSERT_NE(DataAs<std::vector<int64_t>>(r), nullptr);
  EXPECT_EQ(DataAs<std::vector<int64_t>>(r)->size(), 2u);
  EXPECT_EQ(DataAs<std::vector<int32_t>>(r), nullptr);
  EXPECT_EQ(DataAs<AuthenticationInfo>(r), nullptr);
  r.Data = AuthenticationInfo{};
  EXPECT_NE(DataAs<AuthenticationInfo>(r), nullptr);
}

// Both refs wrap copies of the same function and still differ, because the shared pointers are
// compared and not what they point to.
TEST(CoreRecordsTest, CallbacksCompareByIdentity) {
  PayloadCallback f = [](const Payload&) {};
  CallbackRef a = std::make_shared<const PayloadCallback>(f);
  CallbackRef b = std::make_shared<const PayloadCallback>(f);
  MQTTCallback handle{"ch,bidofferv1,PTT", a};
  EXPECT_EQ(handle.CallbackFunc, a);
  EXPECT_NE(handle.CallbackFunc, b);
}

TEST(CoreRecordsTest, ChannelIDIsReadWhole) {
  const std::string before = constant::ChannelID();
  // Text this long does not fit inside the string object itself, so copying it takes time in which
  // an unguarded read could see half of it.
  const std::string a(4096, 'a'), b(4096, 'b');
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) constant::SetChannelID(i % 2 ? a : b);
  });
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string v = constant::ChannelID();
    // A read may come before, between or after the writes, so three values are valid; a mixture of
    // them is not.
    if (v != before && v != a && v != b) ++torn;
  }
  // The writer has to be finished before the old value is put back, or it could overwrite it.
  writer.join();
  EXPECT_EQ(torn, 0);
  constant::SetChannelID(before);
}

TEST(AuthenticationRecordsTest, LoginBodyHoldsEveryKeyInOrder) {
  RequestLogin login{"app", "", "3045ab", 1700000000123};
  EXPECT_EQ(ConvertToReader(login).first,
            R"({"apiKey":"app","params":"","signature":"3045ab","timestamp":1700000000123})");
  EXPECT_EQ(ConvertToReader(RequestRefreshToken{"app", "r<1>"}).first,
            R"({"apiKey":"app","refreshToken":"r\u003c1\u003e"})");
}

TEST(AuthenticationRecordsTest, LoginAnswer) {
  AuthenticationInfo info;
  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"({"TOKEN_TYPE":"Bearer","ACCESS_TOKEN":"a","Refresh_Token":"r","expires_in":3600,)"
      R"("authenticated_userid":"u","extra":true})",
      info));
  EXPECT_EQ(info.TokenType, "Bearer");
  EXPECT_EQ(info.AccessToken, "a");
  EXPECT_EQ(info.RefreshToken, "r");
  EXPECT_EQ(info.ExpiresIn, 3600);
  EXPECT_EQ(info.BrokerID, "");
  EXPECT_EQ(info.UserID, "u");

  AuthenticationInfo zero;
  ASSERT_FALSE(ConvertJSONByteToStruct(R"({"access_token":"a","expires_in":0})", zero));
  EXPECT_EQ(zero.ExpiresIn, 0);
  AuthenticationInfo bad;
  EXPECT_TRUE(ConvertJSONByteToStruct(R"({"access_token":"a","expires_in":"3600"})", bad));
  // The token came first and was well formed, yet the later error leaves the record empty.
  EXPECT_EQ(bad.AccessToken, "");
}

TEST(AuthenticationRecordsTest, RefusedLoginDetail) {
  ErrorQuillonDetailResponse detail;
  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"({"code":"IGW-401","message":"m","additionalInfo":{"error":{"code":"c","message":"x"},)"
      R"("apigw_code":"g","success":false}})",
      detail));
  EXPECT_EQ(detail.Code, "IGW-401");
  EXPECT_EQ(detail.AdditionalInfo.Error.Message, "x");
  EXPECT_EQ(detail.AdditionalInfo.ApigwCode, "g");
  for (const char* body : {R"({"code":"c","additionalInfo":{"success":"no"}})",
                           R"({"code":"c","additionalInfo":{"error":"text"}})",
                           "<html>Bad gateway</html>"}) {
    SCOPED_TRACE(body);
    ErrorQuillonDetailResponse d;
    EXPECT_TRUE(ConvertJSONByteToStruct(body, d));
  }
}

TEST(AuthenticationRecordsTest, VersionListAndStreamToken) {
  // Starts with one entry, so reading null is seen to clear the list.
  std::vector<ResponseVersion> list{{}};
  ASSERT_FALSE(ConvertJSONByteToStruct("null", list));
  EXPECT_TRUE(list.empty());

  ASSERT_FALSE(ConvertJSONByteToStruct(
      R"([{"currentVersion":"1.0.0","minimumVersion":"0.1"},)"
      R"({"key":{"platform":"python_x64","os":"linux_amd64"},"currentVersion":"0.4.0"}])",
      list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Key.Platform, "");
  EXPECT_EQ(list[0].Key.OS, "");
  EXPECT_EQ(list[1].Key.OS, "linux_amd64");
  EXPECT_TRUE(ConvertJSONByteToStruct(R"({"key":{}})", list));

  ResourceSubscribe res;
  ASSERT_FALSE(ConvertJSONByteToStruct(R"({"hosts":["h1:443","h2"],"token":"t"})", res));
  EXPECT_EQ(res.Hosts, (std::vector<std::string>{"h1:443", "h2"}));
  EXPECT_TRUE(ConvertJSONByteToStruct(R"({"hosts":"h1","token":"t"})", res));
}

}  // namespace
}  // namespace quillon::model
