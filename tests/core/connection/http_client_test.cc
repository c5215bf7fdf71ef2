/*
 * Drives HTTPConnection::SendRequest against the sandbox's HTTPS servers and checks both ends of
 * an exchange: what the caller gets back and what the server recorded. A typical test scripts an
 * answer under a path made by Path, builds an HTTPOption with Option, sends it through Send or
 * MustSend, and then reads Received or sandbox().Requests. The script has to be in place before
 * the request goes out. A refusal is shown by an error together with an empty response, and where
 * it matters by a server record that stayed empty. Environment variables and transport bounds are
 * changed through scoped objects, so one test's settings do not reach the next.
 */
#include "core/connection/http_client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "testing/loopback_socket.h"
#include "testing/sandbox.h"
#include "testing/scoped_env.h"

namespace quillon::connection {
namespace {

namespace qt = quillon::testing;
using qt::LoopbackSocket;
using qt::ScopedTransportBounds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a wrong path shows up later, as a trust case with the wrong outcome.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the client opens it. An existing file is replaced.
void WriteFile(const std::filesystem::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

// Values of the fields whose name has exactly this case.
std::vector<std::string> ExactValues(const qt::RecordedRequest& r, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [n, v] : r.Headers) {
    // A byte-for-byte comparison, in contrast to HeaderValues, which the header test uses to find
    // the same name in another case. Values keep the order in which the server recorded them.
    if (n == name) out.push_back(v);
  }
  return out;
}

// The rule behind the table: the first letter and a letter after a hyphen become upper case, other
// letters lower case. A name holding a byte that a header name may not carry (a blank, a colon, a
// byte outside ASCII) comes back unchanged instead of half converted.
TEST(CanonicalHeaderKeyTest, Table) {
  struct Case {
    std::string in, want;
  };
  // Only a hyphen starts a new word, so "x_y-z" becomes "X_y-Z". A digit takes up the first place
  // of its word, so "1abc-def" becomes "1abc-Def" with the "a" left small. Two hyphens in a row
  // make an empty word and do no harm: "a--b" gives "A--B".
  const Case cases[] = {
      {"content-type", "Content-Type"},
      {"CONTENT-TYPE", "Content-Type"},
      {"x-ratelimit-remaining-second", "X-Ratelimit-Remaining-Second"},
      {"user-agent", "User-Agent"},
      {"x_y-z", "X_y-Z"},
      {"a--b", "A--B"},
      {"1abc-def", "1abc-Def"},
      {"bad name", "bad name"},
      {"x-bad:colon", "x-bad:colon"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CanonicalHeaderKey(c.in), c.want);
  }
}

class HTTPClientTest : public qt::SandboxTest {
 protected:
  // Sets just the address and the method and leaves the other fields at their defaults, so a test
  // shows exactly the field it is about. Path puts the test's own prefix in front, which keeps
  // scripts and records of different tests apart.
  HTTPOption Option(std::string_view path, std::string method = "GET") const {
    HTTPOption o;
    o.URL = sandbox().HttpsURL(Path(path));
    o.RequestType = std::move(method);
    return o;
  }
  // The option is taken by non-const reference because SendRequest writes to it (see the timeout
  // test). A body of nullopt and an empty body are different inputs, and the default is no body. A
  // new HTTPConnection is used per call, so nothing here depends on state kept in that object.
  static Result<std::optional<HTTPResponse>> Send(
      HTTPOption& option, std::optional<std::string_view> body = std::nullopt) {
    return HTTPConnection{}.SendRequest(body, option);
  }
  // A request that must succeed; its response.
  HTTPResponse MustSend(HTTPOption& option, std::optional<std::string_view> body = std::nullopt) {
    auto [response, err] = Send(option, body);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The streamed *err is evaluated only when the check fails, which is when err holds a
    // text.
    EXPECT_FALSE(err) << *err;
    EXPECT_TRUE(response.has_value());
    // After a failure the caller gets an empty response, so its own checks still run and fail
    // instead of reading an optional without a value.
    return response.value_or(HTTPResponse{});
  }
};

// A timeout of 0 is replaced by 5 in the caller's own object, not just inside the call. The pairs
// with 7 and 5 show that a value already set is left alone. One script answers the three requests.
TEST_F(HTTPClientTest, ZeroTimeoutBecomesFiveInTheCallersOption) {
  sandbox().Script({.Path = Path("/ok"), .Body = "ok"});
  const std::pair<int64_t, int64_t> cases[] = {{0, 5}, {7, 7}, {5, 5}};
  for (auto [given, after] : cases) {
    SCOPED_TRACE(given);
    HTTPOption o = Option("/ok");
    o.Timeout = given;
    EXPECT_EQ(MustSend(o).StatusCode, 200);
    EXPECT_EQ(o.Timeout, after);
  }
}

// An HTTP error status is not an error of the call: 401, 404 and 500 arrive as responses with
// their body, and err stays empty. Callers therefore have to look at StatusCode themselves.
TEST_F(HTTPClientTest, EveryStatusComesBackAsAResponse) {
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {{200, "fine"}, {401, ""}, {404, "missing"}, {500, "{\"error\":\"boom\"}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A path per status keeps the scripts apart, for example "/status404".
    std::string path = "/status" + std::to_string(c.status);
    sandbox().Script({.Path = Path(path), .Status = c.status, .Body = c.body});
    HTTPOption o = Option(path);
    auto [response, err] = Send(o);
    ASSERT_FALSE(err) << *err;
    ASSERT_TRUE(response);
    EXPECT_EQ(response->StatusCode, c.status);
    EXPECT_EQ(response->Body, c.body);
    // Subscripting the header map adds an empty entry when the name is missing, so a lost header
    // shows as a mismatch and not as a crash. For the body "missing" the expected value is the
    // single string "7", and for the empty body of the 401 it is "0".
    EXPECT_EQ(response->Header["Content-Length"],
              std::vector<std::string>{std::to_string(c.body.size())});
  }
}

TEST_F(HTTPClientTest, BodiesArriveWholeAndExact) {
  // The length has to be given, or the string would end at its first byte. The 9 covers the eight
  // written bytes and the literal's closing NUL, so this body both begins and ends with a zero
  // byte and has a line break and a non-UTF-8 byte between them.
  std::string binary("\0\x01\xff\r\n\"{}", 9);
  std::string large(1024 * 1024 + 4099, 'x');  // past curl's threshold for Expect
  // Puts a marker at the start of each 4096-byte block so that a lost, repeated or swapped block
  // changes the content. As 4096 leaves 14 when divided by 26, the markers run "a", "o", "c" and
  // so on, and neighbouring blocks differ. The size of 1052675 bytes is no multiple of 4096, so
  // the last block is a short one.
  for (size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  for (const std::string* body : {&binary, &large}) {
    SCOPED_TRACE(body->size());
    std::string path = "/body" + std::to_string(body->size());
    sandbox().Script({.Method = "POST", .Path = Path(path), .Body = *body});
    HTTPOption o = Option(path, "POST");
    HTTPResponse response = MustSend(o, *body);
    EXPECT_EQ(response.Body, *body);
  }
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& r : received) {
    // The path tells which body belongs to the request: "/body9" ends with the binary body's size,
    // "/body1052675" does not. The check thus needs no particular order in the record.
    std::string expected = r.Path.ends_with(std::to_string(binary.size())) ? binary : large;
    EXPECT_EQ(r.Body, expected);
    EXPECT_EQ(r.HeaderValues("Content-Length"),
              std::vector<std::string>{std::to_string(expected.size())});
    // curl would add a form Content-Type to a POST, and Expect: 100-continue above 1 MiB.
    EXPECT_TRUE(r.HeaderValues("Content-Type").empty());
    EXPECT_TRUE(r.HeaderValues("Expect").empty());
  }
}

// Without a body, POST, PUT and PATCH still announce a length of 0, while GET and DELETE send no
// Content-Length. An empty body on a GET counts as none. A body with content gets its size
// whatever the method, so even a GET with "q" carries "1".
TEST_F(HTTPClientTest, ContentLengthDependsOnMethodAndBody) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    // An empty list means that the field must be absent, which is not the same as a field with an
    // empty value.
    std::vector<std::string> content_length;
  };
  const std::vector<Case> cases = {
      {"GET", std::nullopt, {}},
      {"GET", "", {}},
      {"DELETE", std::nullopt, {}},
      {"POST", std::nullopt, {"0"}},
      {"PUT", std::nullopt, {"0"}},
      {"PATCH", std::nullopt, {"0"}},
      {"POST", "{\"a\":1}", {"7"}},
      {"PATCH", "{}", {"2"}},
      {"GET", "q", {"1"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.method + " " + (c.body ? "\"" + *c.body + "\"" : "no body"));
    std::string path = "/method" + std::to_string(i);
    sandbox().Script({.Method = c.method, .Path = Path(path), .Body = "done"});
    HTTPOption o = Option(path, c.method);
    std::optional<std::string_view> body;
    // The view points into the case table, which outlives the request. A case without a body stays
    // nullopt and does not turn into an empty body.
    if (c.body) body = *c.body;
    HTTPResponse response = MustSend(o, body);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.Body, "done");
    auto received = sandbox().Requests(Path(path));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Method, c.method);
    EXPECT_EQ(received[0].Version, "HTTP/1.1");
    EXPECT_EQ(received[0].HeaderValues("Content-Length"), c.content_length);
    EXPECT_EQ(received[0].Body, c.body.value_or(""));
  }
}

// As soon as the option has a parameter, the query is taken apart and written anew: the address's
// own pairs and the parameters are merged, sorted by name and form-encoded. A parameter with an
// empty value is left out.
TEST_F(HTTPClientTest, ParametersRewriteTheQuerySortedAndFormEncoded) {
  struct Case {
    std::string path_and_query;  // after the test's prefix
    std::vector<KeyValue> parameters;
    std::string target;  // after the test's prefix
  };
  // For "/q?x=a+b&y=%41" with w=v, the query is decoded to x="a b" and y="A", joined by w, sorted
  // and encoded again as "w=v&x=a+b&y=A". Under one name the address's value stays ahead of the
  // added one, so a=0 comes before a=1. A pair with a bad escape such as %zz is dropped. A sole
  // empty parameter still causes the rewrite: "b=1&a=2" comes out sorted, and a query that ends up
  // empty loses its question mark.
  const std::vector<Case> cases = {
      {"/q", {{"b", "2"}, {"a", "1"}, {"c", ""}}, "/q?a=1&b=2"},
      {"/q?z=9&a=0", {{"a", "1"}}, "/q?a=0&a=1&z=9"},
      {"/q", {{"name", "x y"}}, "/q?name=x+y"},
      {"/q", {{"k", "a&b=c/\xc3\xa9~-_.*"}}, "/q?k=a%26b%3Dc%2F%C3%A9~-_.%2A"},
      {"/q?b=1&a=2", {{"c", ""}}, "/q?a=2&b=1"},
      {"/q?x=a+b&y=%41", {{"w", "v"}}, "/q?w=v&x=a+b&y=A"},
      {"/q?bad=%zz&ok=1", {{"p", "1"}}, "/q?ok=1&p=1"},
      {"/q", {{"c", ""}}, "/q"},
      // Without parameters the address goes out byte for byte, dot segments included.
      {"/a/./b/../c?x=%2f&y&b=1&a=2", {}, "/a/./b/../c?x=%2f&y&b=1&a=2"},
      {"/q?name=x%20y", {}, "/q?name=x%20y"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.path_and_query);
    std::string sub = "/case" + std::to_string(i);
    HTTPOption o = Option(sub + c.path_and_query);
    o.Parameters = c.parameters;
    MustSend(o);  // nothing scripted: the 404 is fine
    // Requests selects by the beginning of the path. The closing slash ends the case's own
    // segment, so "/case1/" could not also pick up a "/case10/".
    auto received = sandbox().Requests(Path(sub + "/"));
    ASSERT_EQ(received.size(), 1u);
    // Target holds the address as it was sent, query included, so encoding and order are compared
    // byte for byte.
    EXPECT_EQ(received[0].Target, Path(sub + c.target));
  }
}

// Names are brought to their canonical form before duplicates are settled. "content-type" and
// "Content-Type" are therefore one field, and the later value "y" replaces "x" instead of being
// sent beside it.
TEST_F(HTTPClientTest, HeaderFieldsAreCanonicalAndTheLaterDuplicateWins) {
  struct Case {
    std::string name;
    std::vector<KeyValue> headers;
    qt::Fields expected;  // exact name, the one value it must carry
  };
  // The built-in User-Agent gives way to the caller's and is not sent in addition. A field with an
  // empty value is still sent, and blanks around a value are removed.
  const std::vector<Case> cases = {
      {"duplicate", {{"content-type", "x"}, {"Content-Type", "y"}}, {{"Content-Type", "y"}}},
      {"lower", {{"x-custom-thing", "v"}}, {{"X-Custom-Thing", "v"}}},
      {"upper", {{"AUTHORIZATION", "Bearer t"}}, {{"Authorization", "Bearer t"}}},
      {"default agent", {}, {{"User-Agent", kHTTPClientProduct}}},
      {"own agent", {{"user-agent", "mine/1.0"}}, {{"User-Agent", "mine/1.0"}}},
      {"empty value", {{"x-empty", ""}}, {{"X-Empty", ""}}},
      {"blanks trimmed", {{"X-Pad", "  v  "}}, {{"X-Pad", "v"}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string path = "/headers" + std::to_string(i);
    HTTPOption o = Option(path);
    o.Headers = c.headers;
    MustSend(o);
    auto received = sandbox().Requests(Path(path));
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    for (const auto& [name, value] : c.expected) {
      // Two checks that complement each other: the exact spelling occurs with the one expected
      // value, and no second copy was sent under another spelling. A leftover "x-custom-thing"
      // beside "X-Custom-Thing" would pass the first and fail the second.
      EXPECT_EQ(ExactValues(r, name), std::vector<std::string>{value}) << name;
      EXPECT_EQ(r.HeaderValues(name).size(), 1u) << name << " in another case";
    }
    EXPECT_EQ(r.HeaderValues("Host").size(), 1u);
    // curl adds an Accept field of its own unless told not to, so its absence has to be checked.
    // Content-Length is absent because these are GET requests without a body.
    for (const char* absent : {"Accept", "Accept-Encoding", "Expect", "Content-Length"}) {
      EXPECT_TRUE(r.HeaderValues(absent).empty()) << absent;
    }
    // The "duplicate" case sets Content-Type itself; in the others the field could come only from
    // the client.
    if (c.name != "duplicate") EXPECT_TRUE(r.HeaderValues("Content-Type").empty());
  }
}

// One bad field fails the whole request; it is neither dropped nor repaired. A line break in a
// value would otherwise end the field early and turn "Injected: 1" into a field of its own. An
// empty name, a blank in a name and a NUL in a value are refused in the same way.
TEST_F(HTTPClientTest, MalformedHeaderFieldsAreRefusedBeforeSending) {
  const std::vector<std::vector<KeyValue>> cases = {
      {{"bad name", "x"}},
      {{"", "x"}},
      {{"X-Ok", "a\r\nInjected: 1"}},
      {{"X-Ok", std::string("a\0b", 3)}},
  };
  for (const auto& headers : cases) {
    SCOPED_TRACE(headers[0].Key);
    HTTPOption o = Option("/never");
    o.Headers = headers;
    auto [response, err] = Send(o);
    EXPECT_TRUE(err);
    EXPECT_FALSE(response);
  }
  // The record covers the whole test, so one check after the loop shows that none of the four
  // requests went out.
  EXPECT_TRUE(Received().empty());
}

// The response's header map is keyed by canonical names whatever the server's spelling, and its
// lookup minds the case. Fields that repeat are gathered under one key in the order they arrived,
// as the two x-multi values show.
TEST_F(HTTPClientTest, AnswerHeaderNamesAreCanonical) {
  sandbox().Script({.Path = Path("/limits"),
                    .Headers = {{"x-ratelimit-remaining-second", "9"},
                                {"X-RATELIMIT-REMAINING-MINUTE", "99"},
                                {"x-multi", "a"},
                                {"x-multi", "b"},
                                {"content-type", "application/json"}},
                    .Body = "{}"});
  HTTPOption o = Option("/limits");
  HTTPResponse response = MustSend(o);
  EXPECT_EQ(response.Header["X-Ratelimit-Remaining-Second"], std::vector<std::string>{"9"});
  EXPECT_EQ(response.Header["X-Ratelimit-Remaining-Minute"], std::vector<std::string>{"99"});
  EXPECT_EQ(response.Header["X-Multi"], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(response.Header["Content-Type"], std::vector<std::string>{"application/json"});
  // The lower-case name must find nothing: a caller has to ask with the canonical spelling. count
  // is used because subscripting would add the key.
  EXPECT_EQ(response.Header.count("x-ratelimit-remaining-second"), 0u);
}

// The headers of the redirecting answer must not mix with those of the final one. The x-hop and
// x-final fields exist to tell the two apart: only X-Final may be in the result, along with the
// last body and status.
TEST_F(HTTPClientTest, RedirectToHttpsIsFollowedAndOnlyTheLastAnswerCounts) {
  sandbox().Script({{.Path = Path("/hop"),
                     .Status = 302,
                     .Headers = {{"Location", sandbox().HttpsURL(Path("/final"))}, {"x-hop", "1"}},
                     .Body = "moved"},
                    {.Path = Path("/final"), .Headers = {{"x-final", "1"}}, .Body = "landed"}});
  HTTPOption o = Option("/hop");
  HTTPResponse response = MustSend(o);
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Body, "landed");
  EXPECT_EQ(response.Header.count("X-Final"), 1u);
  EXPECT_EQ(response.Header.count("X-Hop"), 0u);
  auto received = Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].Path, Path("/final"));
}

TEST_F(HTTPClientTest, RedirectToPlainHttpIsRefused) {
  // The host, port and path are the sandbox's own, so what sets this target apart from the one
  // followed in the test above is its scheme.
  std::string plain = "http://" + sandbox().Host() + ":" + std::to_string(sandbox().HttpsPort()) +
                      Path("/final");
  sandbox().Script({{.Path = Path("/hop"), .Status = 302, .Headers = {{"Location", plain}}},
                    {.Path = Path("/final"), .Body = "landed"}});
  HTTPOption o = Option("/hop");
  auto [response, err] = Send(o);
  // The refused redirect is an error. The 302 itself is not handed back as a response.
  EXPECT_TRUE(err);
  EXPECT_FALSE(response);
  auto received = Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Path, Path("/hop"));
}

// Pins the limit from both sides. Ten redirects mean eleven requests, from "/chain10/0" to
// "/chain10/10", and the last one brings the body. With eleven, the redirect past the limit turns
// the whole call into an error.
TEST_F(HTTPClientTest, AtMostTenRedirectsInARow) {
  for (int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    std::string chain = "/chain" + std::to_string(redirects);
    std::vector<qt::ScriptedAnswer> answers;
    for (int i = 0; i < redirects; ++i) {
      // Step i sends the client on to step i + 1. The Location is a path without scheme or host
      // here, so relative targets are covered too.
      answers.push_back({.Path = Path(chain + "/" + std::to_string(i)),
                         .Status = 302,
                         .Headers = {{"Location", Path(chain + "/" + std::to_string(i + 1))}}});
    }
    answers.push_back({.Path = Path(chain + "/" + std::to_string(redirects)), .Body = "end"});
    sandbox().Script(answers);
    HTTPOption o = Option(chain + "/0");
    auto [response, err] = Send(o);
    if (redirects == 10) {
      ASSERT_FALSE(err) << *err;
      EXPECT_EQ(response->Body, "end");
    } else {
      EXPECT_TRUE(err);
      EXPECT_FALSE(response);
    }
  }
}

// SSL_CERT_DIR holding the test CA under its subject hash, as c_rehash would name it.
std::filesystem::path HashedCertDir(const std::filesystem::path& dir, const std::string& ca_file) {
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
  };
  std::unique_ptr<FILE, FileCloser> in(std::fopen(ca_file.c_str(), "r"));
  // A certificate that cannot be read leaves the directory empty. The SSL_CERT_DIR case then fails
  // its check, which is where the problem becomes visible.
  if (!in) return dir;
  std::unique_ptr<X509, X509Deleter> cert(PEM_read_X509(in.get(), nullptr, nullptr, nullptr));
  if (!cert) return dir;
  char name[16];
  // OpenSSL finds a certificate in such a directory by its file name: the subject hash as eight
  // hex digits, a dot and a counter that starts at 0. That makes ten characters and a NUL, which
  // fits the 16 bytes.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
  std::filesystem::copy_file(ca_file, dir / name);
  return dir;
}

// With IsEnableCert set, the certificates in CertPath are the only roots; otherwise the roots come
// from the system, which SSL_CERT_FILE and SSL_CERT_DIR can redirect. The two servers have
// different CAs, so a case shows both what is accepted and what is refused.
TEST_F(HTTPClientTest, TrustedRootsAreTheSystemsOrTheCertificateFileAlone) {
  qt::TempDir tmp;
  const auto missing = (tmp.path() / "none.pem").string();
  const auto no_certs = (tmp.path() / "no-certs.pem").string();
  WriteFile(no_certs, "not a certificate\n");
  const auto key_then_ca = (tmp.path() / "key-then-ca.pem").string();
  // A private key block and loose text stand before the CA certificate. The loader has to pass
  // over both and still find it.
  WriteFile(key_then_ca, ReadFile(sandbox().Dir() + "/test-server.key") + "junk between\n" +
                             ReadFile(sandbox().CaFile()));
  const auto broken_then_ca = (tmp.path() / "broken-then-ca.pem").string();
  // The first block has the frame of a certificate but does not hold one. It must not keep the
  // good certificate after it from being loaded.
  WriteFile(broken_then_ca,
            "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" +
                ReadFile(sandbox().CaFile()));
  std::filesystem::create_directory(tmp.path() / "hashed");
  const auto hashed = HashedCertDir(tmp.path() / "hashed", sandbox().CaFile()).string();

  enum Server { kTestCA, kOtherCA };
  struct Case {
    std::string name;
    bool enable;
    std::string cert_path;
    Server server;
    std::optional<std::string> ssl_cert_file;  // nullopt: as the sandbox set it
    std::optional<std::string> ssl_cert_dir;
    bool ok;
  };
  // In "file alone, not the system's" the environment still trusts the test CA, yet its server is
  // refused: the option's file replaces the system roots and does not add to them. "disabled file
  // ignored" names a missing file and succeeds, because CertPath counts only with IsEnableCert.
  const std::vector<Case> cases = {
      {"system roots", false, "", kTestCA, std::nullopt, std::nullopt, true},
      {"disabled file ignored", false, missing, kTestCA, std::nullopt, std::nullopt, true},
      {"untrusted chain", false, "", kOtherCA, std::nullopt, std::nullopt, false},
      {"file: test CA", true, sandbox().CaFile(), kTestCA, std::nullopt, std::nullopt, true},
      {"file alone, not the system's", true, sandbox().OtherCaFile(), kTestCA, std::nullopt,
       std::nullopt, false},
      {"file: other CA", true, sandbox().OtherCaFile(), kOtherCA, std::nullopt, std::nullopt, true},
      {"file without certificates", true, no_certs, kTestCA, std::nullopt, std::nullopt, false},
      {"other blocks skipped", true, key_then_ca, kTestCA, std::nullopt, std::nullopt, true},
      {"broken certificate skipped", true, broken_then_ca, kTestCA, std::nullopt, std::nullopt,
       true},
      {"SSL_CERT_FILE other CA", false, "", kTestCA, sandbox().OtherCaFile(), std::nullopt, false},
      {"SSL_CERT_FILE other CA, its server", false, "", kOtherCA, sandbox().OtherCaFile(),
       std::nullopt, true},
      {"SSL_CERT_DIR", false, "", kTestCA, "", hashed, true},
      {"machine roots only", false, "", kTestCA, "", std::nullopt, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that a case's environment is put back before the next case sets
    // its own.
    std::optional<qt::ScopedEnv> file_env, dir_env;
    if (c.ssl_cert_file) {
      // SSL_CERT_FILE has three settings: no entry keeps the sandbox's value, an empty entry
      // unsets the variable, and anything else replaces it. SSL_CERT_DIR has just two, since a
      // case without an entry runs with it unset.
      file_env.emplace("SSL_CERT_FILE", c.ssl_cert_file->empty() ? std::nullopt : c.ssl_cert_file);
    }
    dir_env.emplace("SSL_CERT_DIR", c.ssl_cert_dir);
    std::string path = Path("/trust" + std::to_string(i));
    sandbox().Script({.Path = path, .Body = "trusted"});
    HTTPOption o;
    o.URL = c.server == kTestCA ? sandbox().HttpsURL(path) : sandbox().UntrustedHttpsURL(path);
    o.RequestType = "GET";
    o.IsEnableCert = c.enable;
    o.CertPath = c.cert_path;
    auto [response, err] = Send(o);
    if (c.ok) {
      ASSERT_FALSE(err) << *err;
      EXPECT_EQ(response->Body, "trusted");
      EXPECT_EQ(sandbox().Requests(path).size(), 1u);
    } else {
      EXPECT_TRUE(err);
      EXPECT_FALSE(response);
      // The chain is judged during the TLS handshake, before a request is written, so the server
      // must have recorded nothing.
      EXPECT_TRUE(sandbox().Requests(path).empty());
    }
  }
}

// With the option enabled, a missing file is an error and not a reason to fall back on the system
// roots. The text names the path so that the user can see which file was meant.
TEST_F(HTTPClientTest, UnreadableCertificateFileFailsBeforeSending) {
  HTTPOption o = Option("/never");
  o.IsEnableCert = true;
  o.CertPath = "/nonexistent/quillon/ca.pem";
  auto [response, err] = Send(o);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("/nonexistent/quillon/ca.pem"), std::string::npos) << *err;
  EXPECT_FALSE(response);
  EXPECT_TRUE(Received().empty());
}

TEST_F(HTTPClientTest, ProxyOfTheOptionIsUsedWhateverNoProxySays) {
  qt::ScopedEnv no_proxy("no_proxy", "localhost,127.0.0.1");
  qt::ScopedEnv no_proxy_upper("NO_PROXY", "localhost,127.0.0.1");
  sandbox().Script({.Path = Path("/proxied"), .Body = "via proxy"});
  // The proxy's log also holds earlier tests' lines. Searching from this length on keeps an old
  // CONNECT line from passing for this request's.
  size_t log_before = sandbox().ProxyLog().size();
  HTTPOption o = Option("/proxied");
  o.Proxy = sandbox().ProxyURL();
  HTTPResponse response = MustSend(o);
  EXPECT_EQ(response.Body, "via proxy");
  std::string log = sandbox().ProxyLog();
  std::string connect = "CONNECT " + sandbox().Host() + ":" + std::to_string(sandbox().HttpsPort());
  EXPECT_NE(log.find(connect, log_before), std::string::npos) << log.substr(log_before);
}

// The port refuses connections, so a client that took its proxy from the environment would fail.
// Getting the scripted body proves that it connected directly. Both spellings of no_proxy are
// removed, so they cannot be the reason for going direct.
TEST_F(HTTPClientTest, EnvironmentProxyIsIgnoredWhenTheOptionNamesNone) {
  LoopbackSocket dead(false);
  std::string nowhere = "http://127.0.0.1:" + std::to_string(dead.port());
  qt::ScopedEnv a("https_proxy", nowhere), b("HTTPS_PROXY", nowhere), c("http_proxy", nowhere),
      d("ALL_PROXY", nowhere), e("all_proxy", nowhere), f("no_proxy", std::nullopt),
      g("NO_PROXY", std::nullopt);
  sandbox().Script({.Path = Path("/direct"), .Body = "direct"});
  HTTPOption o = Option("/direct");
  EXPECT_EQ(MustSend(o).Body, "direct");
}

// Covers text that is no address, an address without a scheme, and a well-formed proxy where
// nothing listens. The request must fail in these cases and not go to the server directly, hence
// the empty server record.
TEST_F(HTTPClientTest, UnusableProxyFails) {
  LoopbackSocket dead(false);
  size_t log_before = sandbox().ProxyLog().size();
  for (std::string proxy : {std::string("::not a url"), std::string("127.0.0.1:3128"),
                            "http://127.0.0.1:" + std::to_string(dead.port())}) {
    SCOPED_TRACE(proxy);
    HTTPOption o = Option("/never");
    o.Proxy = proxy;
    auto [response, err] = Send(o);
    EXPECT_TRUE(err);
    EXPECT_FALSE(response);
  }
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(sandbox().ProxyLog().size(), log_before);
}

TEST_F(HTTPClientTest, UnresolvableHostSaysNoSuchHost) {
  HTTPOption o;
  // Names under .invalid are reserved never to resolve, so the test does not depend on the network
  // it runs in.
  o.URL = "https://quillon-sandbox-nothing.invalid/x";
  o.RequestType = "GET";
  auto [response, err] = Send(o);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("no such host"), std::string::npos) << *err;
  EXPECT_FALSE(response);
}

TEST_F(HTTPClientTest, UnusableMethodOrAddressFailsBeforeSending) {
  const std::string port = std::to_string(sandbox().HttpsPort());
  struct Case {
    std::string method, url;
  };
  // The method has to be a single token: a blank or a line break in it would change the request
  // line. An address without a scheme, one with ftp and one with a raw blank are refused and not
  // corrected.
  const std::vector<Case> cases = {
      {"BAD METHOD", sandbox().HttpsURL(Path("/never"))},
      {"GET\r\nX: y", sandbox().HttpsURL(Path("/never"))},
      {"GET", "not a url"},
      {"GET", ""},
      {"GET", "localhost:" + port + Path("/never")},
      {"GET", "ftp://localhost:" + port + Path("/never")},
      {"GET", "https://localhost:" + port + Path("/never with blank")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    HTTPOption o;
    o.URL = c.url;
    o.RequestType = c.method;
    auto [response, err] = Send(o);
    EXPECT_TRUE(err);
    EXPECT_FALSE(response);
  }
  EXPECT_TRUE(Received().empty());
}

TEST_F(HTTPClientTest, StalledAnswerEndsAtTheStallBound) {
  ScopedTransportBounds bounds({.Stall = milliseconds(1000)});
  sandbox().Script({.Path = Path("/slow"), .Body = "late", .DelayMs = 6000});
  HTTPOption o = Option("/slow");
  auto start = steady_clock::now();
  auto [response, err] = Send(o);
  auto took = steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("timeout"), std::string::npos) << *err;
  EXPECT_FALSE(response);
  // The limit lies below the 6000 ms of the scripted delay, so passing it means that the client
  // gave up by itself and did not wait for the late answer.
  EXPECT_LT(took, milliseconds(5000));
}

// A peer that sends its answer at 2 bytes a second: the 20 bytes would take 10 s.
TEST_F(HTTPClientTest, TrickledAnswerEndsAtItsBound) {
  struct Case {
    const char* name;
    TransportBounds bounds;
    int bytesPerSecond;
    bool completes;
  } cases[] = {
      {"below the rate floor for a stall window", {.Stall = milliseconds(1000)}, 2, false},
      {"above the rate floor, over the whole-exchange limit",
       {.LowSpeed = 1, .Exchange = milliseconds(1500)}, 2, false},
      {"slow but done within both", {.Stall = milliseconds(3000), .Exchange = milliseconds(8000)},
       40, true},
  };
  // At 2 bytes a second the first case stays below the default rate floor and ends after its stall
  // window. The second lowers the floor to 1, so the stall rule is satisfied and the 1500 ms for
  // the whole exchange end it. At 40 bytes a second the 20 bytes need half a second, well within
  // both bounds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTransportBounds bounds(c.bounds);
    sandbox().Script({.Path = Path("/trickle"),
                      .Body = std::string(20, 'x'),
                      .BytesPerSecond = c.bytesPerSecond});
    HTTPOption o = Option("/trickle");
    auto start = steady_clock::now();
    auto [response, err] = Send(o);
    auto took = steady_clock::now() - start;
    if (c.completes) {
      ASSERT_FALSE(err) << *err;
      ASSERT_TRUE(response);
      EXPECT_EQ(response->Body, std::string(20, 'x'));
    } else {
      ASSERT_TRUE(err);
      // A search that may match only at position 0: the text has to begin with "timeout: ".
      EXPECT_EQ(err->rfind("timeout: ", 0), 0u) << *err;
      EXPECT_FALSE(response);
      // The failure may not come before the shorter of the case's two bounds either, which rules
      // out an unrelated early error.
      EXPECT_GE(took, std::min(c.bounds.Stall, c.bounds.Exchange));
      EXPECT_LT(took, milliseconds(5000));
    }
  }
}

// The connect bound has to cover the TLS handshake as well. The TCP connection is accepted here,
// so a bound on that step alone would not end the attempt.
TEST_F(HTTPClientTest, SilentPeerEndsAtTheConnectBound) {
  ScopedTransportBounds bounds({.Connect = milliseconds(300)});
  LoopbackSocket silent(true);  // accepts TCP, never answers the TLS hello
  HTTPOption o;
  o.URL = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  o.RequestType = "GET";
  auto start = steady_clock::now();
  auto [response, err] = Send(o);
  auto took = steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("timeout"), std::string::npos) << *err;
  EXPECT_LT(took, milliseconds(5000));
}

// A failed request says whether it may have reached the peer: only once a connection stood ready
// for it can any of it have been written, and then a lost answer says nothing of what the peer
// did with it.
TEST_F(HTTPClientTest, AFailureSaysWhetherTheRequestMayHaveReachedThePeer) {
  LoopbackSocket refused(false), silent(true);
  struct Case {
    const char* name;
    // Runs after the option for "/lost" is built, so a case can replace its address or method, or
    // leave it alone and prepare the server instead.
    std::function<void(HTTPOption&)> arrange;
    TransportBounds bounds;
    size_t received;  // also whether the text must say the request may have reached the peer
  };
  const Case cases[] = {
      {"connection refused",
       [&](HTTPOption& o) { o.URL = "https://127.0.0.1:" + std::to_string(refused.port()) + "/x"; },
       {}, 0},
      {"TLS handshake cut by the connect bound",
       [&](HTTPOption& o) { o.URL = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x"; },
       {.Connect = milliseconds(300)}, 0},
      {"certificate not trusted",
       [&](HTTPOption& o) { o.URL = sandbox().UntrustedHttpsURL(Path("/lost")); }, {}, 0},
      {"method refused before sending", [](HTTPOption& o) { o.RequestType = "BAD METHOD"; }, {},
       0},
      {"answer dropped after the request was read",
       [&](HTTPOption&) { sandbox().DropNextAnswer("POST", Path("/lost")); }, {}, 1},
      {"answer cut short",
       [&](HTTPOption&) {
         // The answer promises 100 bytes, sends 5 and closes. A status line did arrive, but an
         // incomplete body still makes the request fail, and the server has already read the
         // order.
         sandbox().Script({.Method = "POST",
                           .Path = Path("/lost"),
                           .Headers = {{"Content-Length", "100"}, {"Connection", "close"}},
                           .Body = "short"});
       },
       {}, 1},
      {"answer held past the exchange bound",
       [&](HTTPOption&) {
         sandbox().Script({.Method = "POST", .Path = Path("/lost"), .DelayMs = 4000});
       },
       {.Exchange = milliseconds(1000)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path. Clearing its scripts and records first makes the count at the end
    // of the loop this case's own.
    sandbox().Reset(Path("/"));
    ScopedTransportBounds bounds(c.bounds);
    HTTPOption o = Option("/lost", "POST");
    c.arrange(o);
    auto [response, err] = Send(o, "{\"order\":1}");
    ASSERT_TRUE(err);
    EXPECT_FALSE(response);
    // The same fact is checked in three ways: the closing words of the text, what
    // MayHaveReachedPeer reads from that text, and what the server saw. A caller relies on this
    // before repeating an order, since repeating one that arrived could place it twice.
    EXPECT_TRUE(err->ends_with(c.received ? kOutcomeUnknown : kNothingSent)) << *err;
    EXPECT_EQ(MayHaveReachedPeer(*err), c.received == 1) << *err;
    EXPECT_EQ(Received().size(), c.received);
  }
}

TEST_F(HTTPClientTest, ThreadsSendAtTheSameTime) {
  sandbox().Script({.Method = "POST", .Path = Path("/shared"), .Body = "ok"});
  constexpr int kThreads = 8, kEach = 4;
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock. They are read after the threads are joined.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The option belongs to a single request because SendRequest writes to it; sharing one
        // between threads would be a data race.
        HTTPOption o = Option("/shared", "POST");
        std::string body = std::to_string(t * 100 + i);
        auto [response, err] = Send(o, body);
        if (err || !response || response->Body != "ok") ++failures[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // 8 threads with 4 requests each make 32, so none was lost or sent twice.
  EXPECT_EQ(Received().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace quillon::connection
