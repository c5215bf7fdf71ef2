#include "core/connection/http_client.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace quillon::connection {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlTextPtr = std::unique_ptr<char, CurlTextDeleter>;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// Never destroyed: queue workers may still send while the process exits.
struct BoundsHolder {
  std::mutex mutex;
  TransportBounds value = kDefaultTransportBounds;
};
BoundsHolder& Bounds() {
  static auto* const holder = new BoundsHolder;
  return *holder;
}

TransportBounds CurrentBounds() {
  std::lock_guard lock(Bounds().mutex);
  return Bounds().value;
}

constexpr long kMaxRedirects = 10;
constexpr long kMaxIdleConnections = 10;
constexpr int64_t kDefaultIdleTimeout = 5;

// The one place that turns curl's codes into error texts.
std::string CurlErrorText(CURLcode code, const char* detail) {
  std::string text = (detail != nullptr && *detail != '\0') ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      // The version check recognises an offline machine by these words.
      return "no such host: " + text;
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout: " + text;
    default:
      return text;
  }
}

std::string CurlErrorText(CURLUcode code) { return curl_url_strerror(code); }

Err GlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return Fail(CurlErrorText(result, nullptr));
  return std::nullopt;
}

// RFC 9110 token characters, the bytes allowed in a header name or a method.
bool IsTokenByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

// Control bytes would split or end the header line; a tab is allowed inside a value.
bool IsFieldValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

// The address's query merged with the parameters and written anew, names in byte order. Pairs
// of the old query that cannot be decoded are dropped, as Go's url.ParseQuery does.
std::string WithParameters(const std::string& url, const std::vector<KeyValue>& parameters) {
  std::string_view whole(url);
  size_t hash = whole.find('#');
  std::string_view fragment = hash == std::string_view::npos ? "" : whole.substr(hash);
  std::string_view before = whole.substr(0, hash);
  size_t mark = before.find('?');
  std::string_view base = before.substr(0, mark);
  std::string_view query = mark == std::string_view::npos ? "" : before.substr(mark + 1);

  std::map<std::string, std::vector<std::string>> values;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto name = QueryUnescape(pair.substr(0, eq));
    auto value = QueryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!name || !value) continue;
    values[*name].push_back(*value);
  }
  for (const auto& p : parameters) {
    if (!p.Value.empty()) values[p.Key].push_back(p.Value);
  }

  std::string encoded;
  for (const auto& [name, list] : values) {
    for (const auto& value : list) {
      if (!encoded.empty()) encoded += '&';
      encoded += QueryEscape(name);
      encoded += '=';
      encoded += QueryEscape(value);
    }
  }
  std::string out(base);
  if (!encoded.empty()) out += "?" + encoded;
  out += fragment;
  return out;
}

std::string ErrnoText() { return std::error_code(errno, std::generic_category()).message(); }

Result<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {"", Fail("open " + path + ": " + ErrnoText())};
  std::string content;
  try {
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {  // libstdc++ reports a failed read(2) this way
    return {"", Fail("read " + path + ": " + ErrnoText())};
  }
  return {std::move(content), std::nullopt};
}

// The certificate blocks of a PEM text that decode, as Go's AppendCertsFromPEM takes them: other
// blocks and broken certificates are skipped rather than spoiling the whole file.
std::string CertificatesOnly(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::string out;
  for (size_t begin = pem.find(kBegin); begin != std::string_view::npos;
       begin = pem.find(kBegin, begin)) {
    size_t end = pem.find(kEnd, begin + kBegin.size());
    if (end == std::string_view::npos) break;
    std::string block(pem.substr(begin, end + kEnd.size() - begin));
    block += '\n';
    begin = end + kEnd.size();
    BioPtr bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
    if (bio && X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))) out += block;
  }
  ERR_clear_error();  // a skipped block leaves its failure on this thread's queue
  return out;
}

// Sets options in a row and keeps the first failure.
class EasySetup {
 public:
  explicit EasySetup(CURL* handle) : handle_(handle) {}
  template <class T>
  void operator()(CURLoption option, T value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(handle_, option, value);
  }
  CURLcode code() const { return code_; }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
};

Err Append(CurlSlistPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return Fail(CurlErrorText(CURLE_OUT_OF_MEMORY, nullptr));
  list.release();
  list.reset(grown);
  return std::nullopt;
}

// What curl must and must not send besides the caller's fields. Host, Content-Length,
// Transfer-Encoding and Trailer describe the message itself and stay the client's, as in Go.
Result<CurlSlistPtr> BuildHeaderList(const std::vector<KeyValue>& headers) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& kv : headers) {
    std::string name = CanonicalHeaderKey(kv.Key);
    if (!IsToken(name)) return {nullptr, Fail("invalid header field name \"" + name + "\"")};
    std::string_view value = TrimBlanks(kv.Value);
    // The value may be a secret: the error names the field only.
    if (!IsFieldValue(value)) {
      return {nullptr, Fail("invalid header field value for \"" + name + "\"")};
    }
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding" ||
        name == "Trailer") {
      continue;
    }
    auto same = std::find_if(fields.begin(), fields.end(),
                             [&](const auto& f) { return f.first == name; });
    if (same != fields.end()) {
      same->second = value;
    } else {
      fields.emplace_back(std::move(name), value);
    }
  }
  auto given = [&](std::string_view name) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& f) { return f.first == name; });
  };

  CurlSlistPtr list;
  for (const auto& [name, value] : fields) {
    // "Name:" would make curl drop the field; "Name;" sends it empty. An empty User-Agent means
    // none at all, as in Go.
    std::string line = !value.empty()           ? name + ": " + value
                       : name == "User-Agent" ? name + ":"
                                              : name + ";";
    if (Err err = Append(list, line)) return {nullptr, err};
  }
  if (!given("User-Agent")) {
    Err err = Append(list, std::string("User-Agent: ") + kHTTPClientProduct);
    if (err) return {nullptr, err};
  }
  // curl's own additions that the caller did not ask for.
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    if (!given(name)) {
      if (Err err = Append(list, std::string(name) + ":")) return {nullptr, err};
    }
  }
  return {std::move(list), std::nullopt};
}

// An address without a scheme would be guessed as http by curl; Go refuses it.
Err CheckRequestURL(const std::string& url) {
  CurlUrlPtr parsed(curl_url());
  if (!parsed) return Fail(CurlErrorText(CURLE_OUT_OF_MEMORY, nullptr));
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS);
      rc != CURLUE_OK) {
    return Fail("invalid URL: " + CurlErrorText(rc));
  }
  return std::nullopt;
}

// The proxy text may carry credentials, so it is not repeated in the error.
Result<std::string> ParseProxy(const std::string& proxy) {
  CurlUrlPtr parsed(curl_url());
  if (!parsed) return {"", Fail(CurlErrorText(CURLE_OUT_OF_MEMORY, nullptr))};
  if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, proxy.c_str(),
                                  CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return {"", Fail("invalid proxy URL: " + CurlErrorText(rc))};
  }
  char* text = nullptr;
  if (CURLUcode rc = curl_url_get(parsed.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK) {
    return {"", Fail("invalid proxy URL: " + CurlErrorText(rc))};
  }
  CurlTextPtr owned(text);
  return {std::string(owned.get()), std::nullopt};
}

// The answer as it arrives. Only the final answer's fields are kept: a status line (redirect,
// 100 Continue) starts the table afresh, and fields after the body (trailers) are not headers.
struct Answer {
  std::map<std::string, std::vector<std::string>> header;
  std::string body;
  bool in_header = false;
  std::string last_name;
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
  size_t length = size * count;
  auto* answer = static_cast<Answer*>(user);
  try {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      answer->header.clear();
      answer->body.clear();
      answer->in_header = true;
      answer->last_name.clear();
      return length;
    }
    if (line.empty()) {
      answer->in_header = false;
      return length;
    }
    if (!answer->in_header) return length;
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded continuation of the previous field's value.
      auto it = answer->header.find(answer->last_name);
      if (it != answer->header.end() && !it->second.empty()) {
        it->second.back() += ' ';
        it->second.back() += TrimBlanks(line);
      }
      return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name = CanonicalHeaderKey(TrimBlanks(line.substr(0, colon)));
    answer->header[name].emplace_back(TrimBlanks(line.substr(colon + 1)));
    answer->last_name = std::move(name);
    return length;
  } catch (...) {
    return 0;  // curl ends the transfer with a write error
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
  size_t length = size * count;
  try {
    static_cast<Answer*>(user)->body.append(data, length);
    return length;
  } catch (...) {
    return 0;
  }
}

// curl calls this once a connection stands ready for the request (after the TLS handshake and
// any proxy tunnel), right before it writes the request, for every request of a redirect chain.
int OnConnectionReady(void* went_out, char*, char*, int, int) noexcept {
  *static_cast<bool*>(went_out) = true;
  return CURL_PREREQFUNC_OK;
}

// curl writes the request line and the header fields, and a body shorter than 64 KiB, into one
// buffer of at most 1 MiB, and reports a longer request as "Out of memory". What curl adds of its
// own (Host, Accept, Content-Length, the line ends) stays well inside the reserve.
constexpr size_t kMaxRequestHead = size_t{1} << 20;
constexpr size_t kCurlHeadReserve = 4096;
constexpr size_t kCurlInitialBody = 64 * 1024;

size_t RequestHeadBytes(std::string_view method, std::string_view url,
                        const std::vector<KeyValue>& headers, std::string_view body) {
  // The path and query go into the request line, the authority into Host.
  size_t bytes = method.size() + url.size();
  for (const auto& kv : headers) bytes += kv.Key.size() + kv.Value.size() + 4;
  if (body.size() < kCurlInitialBody) bytes += body.size();
  return bytes;
}

}  // namespace

void SetTransportBounds(const TransportBounds& bounds) {
  std::lock_guard lock(Bounds().mutex);
  Bounds().value = bounds;
}

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

bool MayHaveReachedPeer(std::string_view error) { return error.ends_with(kOutcomeUnknown); }

Result<std::optional<HTTPResponse>> HTTPConnection::SendRequest(
    std::optional<std::string_view> body, HTTPOption& option) const {
  using Out = Result<std::optional<HTTPResponse>>;
  // Every failure before curl_easy_perform happens before any connection exists.
  auto failed = [](Err err) {
    *err += kNothingSent;
    return Out{std::nullopt, std::move(err)};
  };

  if (option.Timeout == 0) option.Timeout = kDefaultIdleTimeout;

  if (Err err = GlobalInit()) return failed(err);
  CurlPtr curl(curl_easy_init());
  if (!curl) return failed(Fail(CurlErrorText(CURLE_FAILED_INIT, nullptr)));
  char error_text[CURL_ERROR_SIZE] = {};
  EasySetup set(curl.get());
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_NOSIGNAL, 1L);

  // Transport: its own connection pool, plain bodies, a proxy only when the caller names one.
  set(CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  if (option.Timeout > 0) set(CURLOPT_MAXAGE_CONN, static_cast<long>(option.Timeout));
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // no_proxy of the environment would otherwise still be consulted.
  set(CURLOPT_NOPROXY, "");
  if (option.Proxy.empty()) {
    set(CURLOPT_PROXY, "");  // "" keeps curl from reading http_proxy and friends
  } else {
    auto [proxy, err] = ParseProxy(option.Proxy);
    if (err) return failed(err);
    set(CURLOPT_PROXY, proxy.c_str());
  }
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const TransportBounds limits = CurrentBounds();
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
  // curl measures the stall window in whole seconds.
  long stall_seconds = static_cast<long>((limits.Stall.count() + 999) / 1000);
  set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<int64_t>(limits.LowSpeed, 1)));
  set(CURLOPT_LOW_SPEED_TIME, std::max(stall_seconds, 1L));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.Exchange.count()));

  // TLS: always verified. CAINFO alone would add to curl's built-in roots, so a certificate file
  // of the caller replaces every other source. curl does not read SSL_CERT_FILE / SSL_CERT_DIR,
  // which define OpenSSL's system roots, so they are passed on here.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (option.IsEnableCert) {
    auto [pem, err] = ReadWholeFile(option.CertPath);
    if (err) return failed(err);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    // curl refuses a blob without certificates; no roots at all has the intended effect: the
    // handshake fails verification.
    std::string certificates = CertificatesOnly(pem);
    if (!certificates.empty()) {
      curl_blob roots{certificates.data(), certificates.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &roots);
      set(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    }
  } else {
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      set(CURLOPT_CAINFO, file);
      set(CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
      set(CURLOPT_CAPATH, dir);
      set(CURLOPT_PROXY_CAPATH, dir);
    }
  }
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

  // Client: no cookie store (curl keeps none unless asked); redirects only towards https.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");

  // Request. A body goes out with its Content-Length; POST, PUT and PATCH without one still say
  // "Content-Length: 0", as Go's client does.
  std::string method = option.RequestType.empty() ? "GET" : option.RequestType;
  if (!IsToken(method)) return failed(Fail("invalid method \"" + method + "\""));
  if (Err err = CheckRequestURL(option.URL)) return failed(err);
  // No body and an empty one go out alike. Taken once, with value_or: the optimizer may otherwise
  // test the size of an empty optional's storage, which holds no value (memcheck reports it).
  const std::string_view payload = body.value_or(std::string_view());
  const bool has_body = !payload.empty();
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);  // a HEAD answer has no body to wait for, so none is sent either
  } else if (has_body || method == "POST" || method == "PUT" || method == "PATCH") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    set(CURLOPT_POSTFIELDS, has_body ? payload.data() : "");
    // POST stays curl's own so that a 301/302/303 turns it into a GET, as in Go.
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (method != "GET") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  auto [header_list, header_err] = BuildHeaderList(option.Headers);
  if (header_err) return failed(header_err);
  set(CURLOPT_HTTPHEADER, header_list.get());

  std::string url = option.Parameters.empty() ? option.URL
                                              : WithParameters(option.URL, option.Parameters);
  if (size_t head = RequestHeadBytes(method, url, option.Headers, payload);
      head > kMaxRequestHead - kCurlHeadReserve) {
    return failed(Fail("the request is too long to send: its address, header fields and short "
                       "body come to " + std::to_string(head) + " bytes, over the " +
                       std::to_string(kMaxRequestHead - kCurlHeadReserve) +
                       " that one request may carry"));
  }
  set(CURLOPT_URL, url.c_str());
  // The path goes out as given: "." and ".." segments are the caller's, already encoded.
  set(CURLOPT_PATH_AS_IS, 1L);

  bool went_out = false;
  set(CURLOPT_PREREQFUNCTION, &OnConnectionReady);
  set(CURLOPT_PREREQDATA, &went_out);

  Answer answer;
  set(CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  set(CURLOPT_HEADERDATA, &answer);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, &answer);
  if (set.code() != CURLE_OK) return failed(Fail(CurlErrorText(set.code(), error_text)));

  if (CURLcode rc = curl_easy_perform(curl.get()); rc != CURLE_OK) {
    std::string text = CurlErrorText(rc, error_text);
    text += went_out ? kOutcomeUnknown : kNothingSent;
    return {std::nullopt, std::move(text)};
  }
  long status = 0;
  if (CURLcode rc = curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
      rc != CURLE_OK) {
    return {std::nullopt, CurlErrorText(rc, error_text) + kOutcomeUnknown};
  }

  HTTPResponse response;
  response.Header = std::move(answer.header);
  response.StatusCode = static_cast<int>(status);
  response.Body = std::move(answer.body);
  return {std::move(response), std::nullopt};
}

}  // namespace quillon::connection
