// A request whose answer never arrived may still have been carried out: an order placed, whose
// answer was lost, stands at the broker. The exports' error text tells the caller which of the
// two cases it met, nothing sent or outcome unknown, against the sandbox's real gateway.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "access/repository/rest.h"
#include "core/connection/http_client.h"
#include "export/QuillonInterfacePY.h"
#include "testing/loopback_socket.h"
#include "testing/rest_exports.h"

namespace quillon::cinterface::testing {
namespace {

using quillon::testing::ScopedTransportBounds;
using std::chrono::milliseconds;

// The error text of a failed result, which is then released: after a failure every other string
// is NULL and a list's array is no allocation.
template <class R>
std::optional<std::string> ErrorText(R r) {
  // The text is copied into a std::string before the next lines free the C buffers. Since r is a
  // by-value copy, the caller's own pointers dangle afterwards, so the tests below pass the
  // export's result straight in and keep nothing of it.
  std::optional<std::string> text = Opt(r.error.message);
  std::free(r.response.message);
  std::free(r.error.message);
  return text;
}

// Shared by the tests of this file and passed by address. It stays unchanged: the test that needs
// other prices works on a copy.
requestInvestorEquityPlaceOrder equityPlace{.bypass_warning = true,
                                            .client_type = S("Individual"),
                                            .pin = S("1234"),
                                            .price = 34.25,
                                            .price_type = S("Limit"),
                                            .side = S("Buy"),
                                            .symbol = S("PTT"),
                                            .trustee_id_type = S("Local"),
                                            .validity_type = S("Day"),
                                            .volume = 100};
requestPlaceOrder derivativesPlace{.pin = S("1234"),
                                   .position = S("Open"),
                                   .price = 900.5,
                                   .price_type = S("Limit"),
                                   .side = S("Long"),
                                   .symbol = S("S50M24"),
                                   .validity_type = S("Day"),
                                   .volume = 1};

class LostAnswerTest : public RestExportsTest {
 protected:
  LostAnswerTest() : RestExportsTest("tok-lost", "ua/lost") {}
};

TEST_F(LostAnswerTest, AFailedRequestSaysWhetherItMayHaveReachedTheBroker) {
  // One export together with the method and path the sandbox must see. The calls capture nothing,
  // so the context is passed in and each run can use a fresh one.
  struct Request {
    const char* name;
    const char* method;
    const char* path;
    std::function<std::optional<std::string>(context*)> call;
    // Decides whether an unknown outcome must also advise reading the orders back. That advice
    // belongs to placing an order; a read that was lost changed nothing.
    bool changesOrders;
  };
  const std::vector<Request> requests = {
      {"equity place", "POST", "/api/vamu/v1/B1/accounts/A1/orders",
       [](context* c) { return ErrorText(PlaceInvestorEquityOrder(c, "A1", &equityPlace)); },
       true},
      {"derivatives place", "POST", "/api/vamud/v1/B1/accounts/A1/orders",
       [](context* c) {
         return ErrorText(PlaceInvestorDerivativesOrder(c, "A1", &derivativesPlace));
       },
       true},
      {"equity orders read", "GET", "/api/vamu/v1/B1/accounts/A1/orders",
       [](context* c) { return ErrorText(GetInvestorEquityOrders(c, "A1")); }, false},
  };
  enum class Case { Dropped, HeldPastTheBound, Refused };
  struct Row {
    const char* name;
    Case what;
    const char* reason;  // the transport's reason, which the text starts with
    // How many requests the sandbox must have seen, which also selects the expected ending: 0
    // means nothing was sent, 1 means the outcome is unknown.
    size_t received;
  };
  const Row rows[] = {
      {"the answer dropped after the request was read", Case::Dropped, "Empty reply from server",
       1},
      {"the answer held past the exchange bound", Case::HeldPastTheBound, "timeout: ", 1},
      {"the connection refused", Case::Refused, "Failed to connect to 127.0.0.1", 0},
  };
  for (const Request& request : requests) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(request.name) + ": " + row.name);
      // Reset for each pair, so that the count of received requests at the end of the loop belongs
      // to this pair alone.
      sandbox().Reset(Prefix() + "/");
      // Both overrides are declared outside the switch so that they outlast it and still hold
      // during the call. They end with the loop body, so the next pair starts without them.
      std::optional<ScopedTransportBounds> bounds;
      std::optional<ScopedEnv> host;
      switch (row.what) {
        case Case::Dropped:
          sandbox().DropNextAnswer(request.method, Path(request.path));
          break;
        case Case::HeldPastTheBound:
          // The bound of 1000 ms lies well below the 4000 ms by which the answer is delayed, so
          // the client gives up about three seconds before the answer would come, after the
          // request was already read.
          bounds.emplace(connection::TransportBounds{.Exchange = milliseconds(1000)});
          sandbox().Script(ScriptedAnswer{.Method = request.method,
                                          .Path = Path(request.path),
                                          .Body = "{}",
                                          .DelayMs = 4000});
          break;
        case Case::Refused:
          // The host is replaced by a loopback address that the row expects to refuse the
          // connection. The sandbox is therefore never reached, and the row expects 0 requests.
          host.emplace("QUILLON_API_HOST_UAT", quillon::testing::LoopbackSocket(false).host());
          break;
      }
      context c = Context();
      const std::optional<std::string> text = request.call(&c);
      ASSERT_TRUE(text);
      // A search limited to position 0 returns 0 only if the text starts with the reason, so this
      // is a prefix test. What follows the reason is left open up to the ending checked below.
      EXPECT_EQ(text->rfind(row.reason, 0), 0u) << *text;
      std::string ending;
      // A dropped or late answer to the orders read ends with kOutcomeUnknown alone; the same loss
      // while placing an order adds kReadOrdersBack. A refused connection ends with kNothingSent
      // for both kinds of request.
      if (row.received == 0) {
        ending = connection::kNothingSent;
      } else {
        ending = connection::kOutcomeUnknown;
        if (request.changesOrders) ending += repository::kReadOrdersBack;
      }
      EXPECT_TRUE(text->ends_with(ending)) << *text;
      // The words are spelled out here instead of being taken from the constant, and they are
      // checked both ways: present when the request was received, absent when it was not.
      EXPECT_EQ(text->find("outcome is unknown") != std::string::npos, row.received == 1)
          << *text;
      EXPECT_EQ(Received().size(), row.received);  // never sent again by the kit
    }
  }
}

// An order's answer that the broker accepted but that cannot be read: the order stands.
TEST_F(LostAnswerTest, AnAcceptedAnswerThatCannotBeReadSaysTheRequestWasAccepted) {
  // The body stops after the colon, so it is not complete JSON although the status reports
  // success.
  Script("POST", "/api/vamu/v1/B1/accounts/A1/orders", 200, "{\"orderNo\":");
  context c = Context();
  const std::optional<std::string> text =
      ErrorText(PlaceInvestorEquityOrder(&c, "A1", &equityPlace));
  ASSERT_TRUE(text);
  // Only the end of the text is fixed. Status 200 settles that the request was accepted, so this
  // ending takes the place of the unknown outcome, while the advice to read the orders back stays.
  EXPECT_TRUE(text->ends_with(std::string("; the broker accepted the request (status 200), but "
                                          "its answer cannot be read") +
                              repository::kReadOrdersBack))
      << *text;
  // The unreadable answer must not cause a second request, which could place a second order.
  EXPECT_EQ(Received().size(), 1u);
}

// A price JSON cannot carry is refused before sending, naming the field.
TEST_F(LostAnswerTest, ANonFiniteNumberIsRefusedNamingItsField) {
  // NaN and the two infinities are the doubles for which JSON has no number notation.
  for (double price : {std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(price);
    // A copy, so that the shared record keeps its finite price for the other tests.
    requestInvestorEquityPlaceOrder place = equityPlace;
    place.price = price;
    context c = Context();
    const std::optional<std::string> text = ErrorText(PlaceInvestorEquityOrder(&c, "A1", &place));
    ASSERT_TRUE(text);
    // The prefix holds the JSON name of the field in quotes. The wording of the value after the
    // last colon is not fixed.
    EXPECT_EQ(text->rfind("\"price\": json: unsupported value: ", 0), 0u) << *text;
    EXPECT_TRUE(text->ends_with(connection::kNothingSent)) << *text;
  }
  // Checked once after the loop, so it covers all three prices: none of the calls may have reached
  // the sandbox.
  EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace quillon::cinterface::testing
