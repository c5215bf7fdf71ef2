// The one way the core sends an HTTP request: one call, one fresh client, the whole answer back.
// Statuses are not judged here; what a 401 or a 500 means is the caller's business.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace quillon::connection {

// Sent as User-Agent when the caller gives none; the session's User-Agent starts with it.
inline constexpr const char* kHTTPClientProduct = "Quillon-http-client/1.1";

// One header field or one query parameter.
struct KeyValue {
  std::string Key;
  std::string Value;
  bool operator==(const KeyValue&) const = default;
};

struct HTTPOption {
  std::string URL;
  std::string RequestType;
  std::vector<KeyValue> Headers;
  std::vector<KeyValue> Parameters;
  std::string Proxy;  // empty: direct, whatever the environment says
  std::string CertPath;
  bool IsEnableCert = false;  // the PEM certificates of CertPath replace the system's roots
  int64_t Timeout = 0;        // idle-connection time-out in seconds; 0 is turned into 5
};

struct HTTPResponse {
  std::map<std::string, std::vector<std::string>> Header;  // canonical names
  int StatusCode = 0;
  std::string Body;
};

// What a failed request's text says after its reason, since a trader must not send an order twice
// nor believe one that may stand at the broker was never placed. A request counts as gone out
// once a connection (TLS and any proxy tunnel included) stood ready for it: from then on some of
// it may have been written, and a lost or cut answer says nothing of what the broker did.
inline constexpr char kNothingSent[] = "; nothing was sent";
inline constexpr char kOutcomeUnknown[] =
    "; the request went out and no whole answer came back: it may have reached the broker, and "
    "its outcome is unknown";
// Whether a failure text of SendRequest says the request may have reached the peer.
bool MayHaveReachedPeer(std::string_view error);

struct HTTPConnection {
  // Any number of threads may send at once, each with its own option: the call writes the
  // default time-out back into it. A failure's text ends with kNothingSent or kOutcomeUnknown.
  Result<std::optional<HTTPResponse>> SendRequest(std::optional<std::string_view> body,
                                                  HTTPOption& option) const;
};

// Bounds on network waits that the broker's design leaves open, so that every call returns.
// Connect covers name lookup, TCP and proxy connect and the TLS handshake. Once connected, a
// transfer that moves fewer than LowSpeed bytes a second, in either direction, for a whole stall
// window fails: a silent peer and one that trickles its answer alike (curl counts the window in
// whole seconds, at least one). Exchange caps one whole request, connecting and redirects
// included, however the answer arrives. Each bound that fires is reported as "timeout: ...".
struct TransportBounds {
  std::chrono::milliseconds Connect{10'000};
  std::chrono::milliseconds Stall{30'000};
  int64_t LowSpeed = 100;  // bytes a second
  std::chrono::milliseconds Exchange{60'000};
};
inline constexpr TransportBounds kDefaultTransportBounds{};
// Process-wide; meant for tests, which shorten them instead of waiting.
void SetTransportBounds(const TransportBounds& bounds);

// Go's canonical MIME header key: "content-type" -> "Content-Type". A name holding a byte that is
// not allowed in a header name comes back unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace quillon::connection
