/* QuillonInterfacePY.h: the C interface of the Quillon core library (QuillonInterfacePY.so).
 *
 * C99 and C++. Records are laid out by the platform's C rules, members in the order below, no
 * packing: the layout is the binary interface shared with the Python module.
 *
 * THREADS. Any function may be called from any thread, also several at once, as soon as the
 * library is loaded: there is no initialisation or shutdown call. Each call blocks its thread
 * until the broker has answered or the operation has failed. The library takes no lock of its
 * own around a call.
 *
 * ARGUMENTS are only read during the call and never kept, unless a function says otherwise.
 * A NULL string reads as the empty text (the operation then fails or is refused as it would with
 * ""). A NULL record pointer is a fault. An `int` is widened to 64 bits with its sign.
 *
 * RESULTS are returned by value. Their last member, `error`, tells the outcome:
 *   error.message == NULL   The operation was carried out and, for a request, the broker answered.
 *                           `success` says whether it accepted; on a refusal `status_code` is the
 *                           HTTP status and `message` the broker's text. Every string member is
 *                           allocated, an empty text as "" (never NULL); an empty list is a real
 *                           allocation of length 0.
 *   error.message != NULL   Nothing usable came back: the text says what failed locally (no
 *                           session, configuration file unreadable, request not sent, answer not
 *                           readable), or is "Internal Error" for a fault (a count out of range,
 *                           a list of more than 2^30 elements, an answer of an unexpected type).
 *                           A fault in an argument is named: "Internal Error: ctx is NULL; nothing
 *                           was sent" ("the request record is NULL", "order_nos is NULL (also
 *                           with count 0)", "count is -1, outside 0 to 1073741824"). Every other
 *                           member is 0, false or NULL; a list's `data` is one fixed non-NULL
 *                           address that is not an allocation (the same for every such result),
 *                           or NULL after a fault; `len` is 0.
 *                           A request that failed in transport says whether it may stand at the
 *                           broker, after the transport's reason: "; nothing was sent" when it
 *                           never went out (name lookup, connection, proxy, TLS), or "; the
 *                           request went out and no whole answer came back: it may have reached
 *                           the broker, and its outcome is unknown" (connection closed or reset,
 *                           empty or cut answer, a bound that fired after sending). A place,
 *                           change or cancel of orders or a trade report then adds "; read the
 *                           account's orders back before sending it again", as it does after
 *                           "the broker accepted the request (status 200), but its answer cannot
 *                           be read": the order may stand, and the library never sends again.
 * A 64-bit number of the core reaches an `int` member by its low 32 bits (2^32 + 200 gives 200).
 *
 * MEMORY. Every non-NULL `char*` and every list `data` in a result was allocated with malloc for
 * that one result and belongs to the caller, who releases each once with free(). The library
 * never touches it again. Not allocations, never to be freed: NULL; a list's `data` when
 * error.message is set (the candlestick arrays excepted: see there); `configuration.daemon_type` of the context returned by CreateContext
 * (the caller's own pointer, handed back). When malloc fails the process ends with a message.
 *
 * FREEING, by result kind (free(NULL) does nothing, so every outcome is freed alike):
 *   defaultResult, and the record results getOrderResult, placeOrderResult, getEquityOrderResult,
 *     equityPlaceOrderResult, getAccountInfoResult, getEquityAccountInfoResult: every char* of
 *     response.data (nested records included), response.message, error.message.
 *   listResult: every char* of each of the `len` elements (nested records included), then `data`
 *     itself only when error.message is NULL; response.message, error.message. A trade report's
 *     elements are ints: only `data`.
 *   marketDataGetCandlesTicksResult: each of the six arrays' `data` in every outcome,
 *     response.message, error.message.
 *   contextResult: response.data.channel_id, response.data.warning_message, response.message,
 *     error.message; never response.data.configuration.daemon_type (the caller's own pointer).
 *   rememberMeResult: the four strings of `data`, error.message. error (Logout,
 *     ClearRememberMe): message.
 *   mqttSubscribeResult, subscribeResult: `ctrl->CallbackKey` and `ctrl` once the subscription
 *     has been ended with UnSubscribeMQTT (or right away after a failure), error.message.
 *   unSubscribeMQTTResult: response.topic_id, error.message.
 *   Callback records of the streams: topic_id, message, res_full_text and every char* of *data,
 *     in the callback; never subscribe_key (the caller's own pointer).
 *
 * LINKING. The library's file name has no "lib" prefix: link it by its name with
 * -l:QuillonInterfacePY.so and -L<directory>, or name the file itself, and let the loader find it
 * (-Wl,-rpath,<directory>, LD_LIBRARY_PATH, or $ORIGIN when it lies beside the program):
 *   cc app.c -I<dir of this header> -L<dir> -l:QuillonInterfacePY.so -Wl,-rpath,<dir>
 * Where each install leaves it: `pip install .` and scripts/install_module.sh (so scripts/demo.sh)
 * beside the Python module in the environment's site-packages (python -c 'import
 * quillon_open_api, os; print(os.path.dirname(quillon_open_api.__file__))'); a CMake build in the
 * top of its build directory; `cmake --install` in the install prefix's library directory
 * (CMAKE_INSTALL_LIBDIR), this header in its include directory. Its SONAME is
 * QuillonInterfacePY.so.
 */
#ifndef QUILLON_INTERFACE_PY_H
#define QUILLON_INTERFACE_PY_H

#include <stdbool.h>
#include <stddef.h>

#if defined(_WIN32)
#define QUILLON_API __declspec(dllexport)
#else
#define QUILLON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records shared by every family ----
 * A member named like its type is declared with `struct`, which keeps the header valid C++. */

/* Only `daemon_type` ("STAND_ALONE", "MASTER" or "SLAVE") and, in `context`, `channel_id` name the
 * session; the other values are echoed from login and play no part in any operation. */
typedef struct configuration {
  bool enable_queue;
  char* daemon_type;
  int max_torelation;
  int rate_limit;
} configuration;

/* What CreateContext returns and every operation takes first, by pointer (NULL is a fault).
 * A slave process does not log in: it zeroes a context and sets channel_id to the master's
 * channel id and configuration.daemon_type to "SLAVE" (see CreateContext). */
typedef struct context {
  bool is_warning;        /* the broker's version list advises updating the kit */
  char* channel_id;       /* names the session */
  char* warning_message;  /* why, when is_warning */
  struct configuration configuration;
} context;

/* NULL: no error. */
typedef struct error {
  char* message;
} error;

/* The broker's code and text for one element of a batch answer. */
typedef struct errorResponse {
  char* code;
  char* message;
} errorResponse;

/* The broker's answer: accepted or refused, its HTTP status, and its text ("" when accepted). */
typedef struct defaultResponse {
  bool success;
  int status_code;
  char* message;
} defaultResponse;

/* A list of `len` elements at `data`; `cap` always equals `len`. The element type is the
 * export's. */
typedef struct recordArray {
  void* data;
  ptrdiff_t len;
  ptrdiff_t cap;
} recordArray;

/* Result shapes shared by the request families. */
typedef struct listResult {
  recordArray data;
  defaultResponse response;
  struct error error;
} listResult;

typedef struct defaultResult {
  defaultResponse response;
  struct error error;
} defaultResult;

/* ---- Session ---- */

typedef struct contextResponse {
  bool success;
  int status_code;  /* the login's HTTP status */
  context data;
  char* message;    /* the refusal text; "" on success */
} contextResponse;

typedef struct contextResult {
  contextResponse response;
  struct error error;
} contextResult;

typedef struct isLoginResponse {
  bool is_login;
} isLoginResponse;

typedef struct rememberMe {
  char* app_id;
  char* app_secret;
  char* app_code;
  char* broker_id;
  bool enable_queue;
  bool is_remember;
} rememberMe;

typedef struct rememberMeResult {
  rememberMe data;
  struct error error;
} rememberMeResult;

/* Logs in and starts the session that `daemon_type` selects. `broker_id` "SANDBOX" (any case) is
 * the broker's test system. `sdk_version` and `platform` are the kit's version and platform label,
 * checked against the broker's list of supported versions before the login is sent: pass "0.4.0"
 * and "python_x64" ("python_x86" from a 32-bit Windows program), as the Python module does. Any
 * other pair the list does not name is refused with "Not allow sdk version.". `app_secret` is
 * the application's P-256 private key in padded standard Base64 (44 characters ending in "=" as
 * the broker issues it); a malformed one is refused before anything is sent, with "the
 * application secret is malformed (<reason>); app_secret must be ..." and the form in full.
 *
 * error.message set: the login was not carried out (the text, followed by " [env]" unless the
 * configuration file's environment is "prod", except when the configuration file itself could not
 * be read). Otherwise response.success tells whether the broker (or the version list) accepted;
 * response.message is the refusal text with the same suffix, "" on success.
 * response.data.configuration echoes enable_queue and max_torelation, has rate_limit 0, and its
 * daemon_type IS the `daemon_type` pointer given here: keep that string alive while reading the
 * context, and do not free it through the result.
 *
 * A successful login with daemon_type exactly "MASTER" rewrites the remember-me file in the home
 * directory with these credentials and `is_remember`; only a file written with `is_remember` true
 * gives them back (GetDataRememberMe). Other logins leave the file alone.
 *
 * ONE SESSION FOR SEVERAL PROCESSES of one user on one machine. "MASTER" returns the channel id
 * "Quillon_<platform>" and publishes the session, its tokens enciphered with the key setting
 * QUILLON_AES_KEY, to the shared-memory segment of that name ("/Quillon_<platform>"), again at
 * each token refresh. The caller makes the segment beforehand, owned by the user with mode 0600:
 * the library only opens it, and the login fails with "open" (or "open: " and the reason) when
 * it cannot. A slave process passes that channel id with daemon_type "SLAVE" (see `context`) to
 * any operation, without logging in; each call reads the current session from the segment, so
 * both sides need the same QUILLON_AES_KEY. A slave's own errors come from that reading: "open"
 * (no such segment), a JSON error (never written), a deciphering error (another key).
 * CreateContext with "SLAVE" fails with "Can't start deamon" after the broker accepted. */
QUILLON_API contextResult CreateContext(const char* daemon_type, const char* app_id,
                                        const char* app_secret, const char* app_code,
                                        const char* broker_id, const char* sdk_version,
                                        const char* platform, bool enable_queue,
                                        bool is_remember, int max_torelation);

/* CreateContext with is_remember false. */
QUILLON_API contextResult iCreateContext(const char* daemon_type, const char* app_id,
                                         const char* app_secret, const char* app_code,
                                         const char* broker_id, const char* sdk_version,
                                         const char* platform, bool enable_queue,
                                         int max_torelation);

/* Ends a master session: NULL on success, else the error text. Stand-alone and slave sessions hold
 * no credentials and cannot be logged out: Logout says so, sends nothing and leaves the session as
 * it was (a stand-alone session ends with its process). The logout signs a fresh login, then
 * writes an empty session to the segment: slaves' IsLogin is false from then on, and their
 * requests and subscriptions fail before anything is sent ("no session: ..."), as do this
 * channel's own and a second Logout. A master process that ends without Logout leaves its last
 * token in the segment, no longer refreshed. */
QUILLON_API error Logout(const char* daemon_type, const char* channel_id);

/* Whether the keeper selected by daemon_type holds a session for channel_id with an access
 * token. Never fails: every failure answers false. */
QUILLON_API isLoginResponse IsLogin(const char* daemon_type, const char* channel_id);

/* Empties the remember-me file: NULL on success, else the error text (for instance when there is
 * no such file; none is created). */
QUILLON_API error ClearRememberMe(void);

/* The remembered credentials, or "" in every string and both flags false when nothing is
 * remembered (no file, not remembered, another machine's file, unreadable). error.message is
 * NULL and every string allocated. */
QUILLON_API rememberMeResult GetDataRememberMe(void);

/* Kept for callers written against earlier kits: both do nothing. */
QUILLON_API void StartManager(void);
QUILLON_API void StopManager(void);

/* ---- Candlesticks ----
 * One series of candles for a symbol and an interval from the broker's market-data host (live
 * candles come through the candlestick stream instead). The series arrives as six parallel
 * arrays: element i of each belongs to candle i, in the broker's order. */

/* The texts are sent as they are, each only when not "" (NULL reads as ""); limit is sent in
 * decimal with its sign and normalized as "true" or "false", always. Nothing is checked. */
typedef struct MarketDataGetCandlesTicksRequest {
  char* interval; /* as the market-data API names it, e.g. "1m", "1d" */
  char* symbol;
  int limit;      /* the largest number of candles wanted */
  bool normalized;
  char* start;    /* the period, as the broker reads it */
  char* end;
} MarketDataGetCandlesTicksRequest;

typedef struct marketDataGetCandlesTicksData {
  int last_sequence; /* the broker's sequence number of the last candle */
} marketDataGetCandlesTicksData;

typedef struct marketDataGetCandlesTicksResponse {
  bool success;
  int status_code;
  marketDataGetCandlesTicksData data;
  char* message; /* "" on success, the broker's text on a refusal */
} marketDataGetCandlesTicksResponse;

/* Arrays of `int` (time, volume: the low 32 bits of the broker's numbers) and of `double` (the
 * prices), all six of one length n, that of the broker's time series; n is at most 2^30. */
typedef struct marketDataGetCandlesTicksResult {
  recordArray time;
  recordArray open;
  recordArray high;
  recordArray low;
  recordArray close;
  recordArray volume;
  marketDataGetCandlesTicksResponse response;
  struct error error;
} marketDataGetCandlesTicksResult;

/* NULL ctx or req is a fault. On a refusal the six arrays are empty and last_sequence is 0. A
 * price or volume series shorter than the time series leaves the rest of its array 0; a longer
 * one, or a time series over 2^30 candles, is a fault.
 *
 * THE ARRAYS DIFFER FROM EVERY OTHER LIST RESULT: each `data` is its own malloc'ed block also
 * when error.message is set, except after a fault ("Internal Error" from a fault leaves all six
 * NULL). A failure that is not a fault gives six distinct blocks of length 0. So: free each of
 * the six `data` (free(NULL) does nothing), response.message and error.message, in every
 * outcome. */
QUILLON_API marketDataGetCandlesTicksResult MarketDataGetCandlesTicks(
    context* ctx, MarketDataGetCandlesTicksRequest* req);
QUILLON_API marketDataGetCandlesTicksResult iMarketDataGetCandlesTicks(
    context* ctx, MarketDataGetCandlesTicksRequest* req);

/* ---- Streams ----
 *
 * SUBSCRIBING. Each MQTTSubscribe... export registers the caller's C function for one stream of a
 * session (daemon_type and channel_id as returned by login) and one set of arguments, and returns
 * a control record that names the registration. The session's stream connection is opened on the
 * first subscription, with a stream token fetched from the broker. topic_type is the stream kind
 * that goes into the registration key and every event's topic_id ("bidofferv1", "cdlv1",
 * "orderdvv1", "ordereqv1", "infov1"); it does not choose the stream, which each export fixes. A
 * symbol, interval or topic_argument holding "+" or "#" is refused with an error before anything
 * is sent. Several subscriptions with the same arguments on one session share the registration
 * key but have different handles; each receives every event.
 *
 * EVENTS arrive on a thread of the library, never on the subscribing thread, possibly before the
 * subscribe call has returned, and until UnSubscribeMQTT has returned. At most one callback of
 * the whole process runs at any moment; while one runs, no other event is delivered. A callback
 * may subscribe and unsubscribe (itself included) from inside. The events of one registration
 * keep their order. A failure event (is_success false) tells that the broker refused the
 * subscription on its rejection topic (message is its text; the registration stays), that it
 * refused the topic's subscription in its answer or gave no answer within 10 s (message
 * "mqtt subscribe: subscription refused by the broker" or "mqtt subscribe: no answer from the
 * broker within 10000 ms"; every registration of that key then hears nothing more, and the next
 * subscription with the same arguments asks the broker anew), or that the connection was lost
 * (message "Connection lost"; every registration of the session is then dropped, and the next
 * subscription connects anew with a new stream token).
 *
 * `callback` is a function `void f(R* record)`, R the stream's callback record below. The record
 * itself is valid during the call only. Its strings topic_id, message and res_full_text, and
 * every non-NULL string inside *data, are malloc'ed for this one event and BELONG TO THE CALLBACK:
 * release each once with free(), also those it does not read. subscribe_key is the caller's own
 * pointer given at subscription, handed back unchanged in every event (never read, copied or
 * released by the library): keep it alive until UnSubscribeMQTT of that subscription has returned
 * or its "Connection lost" event has arrived. *data is the library's and valid during the call;
 * for a failure event its numbers are 0 and its strings NULL.
 *
 * STANDARD OUTPUT. The library writes two things there, mixed into the program's own output. A
 * callback that throws a C++ exception has its text, a line break and "error exception", with no
 * line break after it, written there; the event is then discarded and delivery goes on. A lost
 * connection writes one line, "Connection lost, reason: <reason> -- [channelID :: <channel_id>]",
 * besides the failure events. */

/* One registration. CallbackKey is the registration key (channel identifier, topic_type and the
 * stream's arguments joined by ","), "" after a failed subscription; CallbackFunc its opaque
 * handle, NULL after a failed subscription, never the same for two subscriptions of the process
 * (an old record never unsubscribes a later subscription). The caller frees the record and CallbackKey, once,
 * and only after the UnSubscribeMQTT that uses them. */
typedef struct exportMQTTCtrl {
  char* CallbackKey;
  void* CallbackFunc;
} exportMQTTCtrl;

/* is_last_topic_symbol: the removed registration was the last one of its key; topic_id is then
 * the key's topic_type and first argument joined by "," (the interval of a candlestick key left
 * out), else "". */
typedef struct unSubscribeMQTTResponse {
  bool is_last_topic_symbol;
  char* topic_id;
} unSubscribeMQTTResponse;

typedef struct getIsConnectMQTTResponse {
  bool is_connect;
} getIsConnectMQTTResponse;

/* ctrl: malloc'ed, NULL only after a fault ("Internal Error"); {"", NULL} after a failure. */
typedef struct mqttSubscribeResult {
  exportMQTTCtrl* ctrl;
  struct error error;
} mqttSubscribeResult;

/* After an error: {false, NULL}. */
typedef struct unSubscribeMQTTResult {
  unSubscribeMQTTResponse response;
  struct error error;
} unSubscribeMQTTResult;

typedef struct isConnectMQTTResult {
  getIsConnectMQTTResponse response;
  struct error error;
} isConnectMQTTResult;

/* What the i-subscribe functions return: success is (err.message == NULL); ctrl is always a
 * malloc'ed record, all zero (CallbackKey NULL) after a fault. */
typedef struct subscribeResult {
  bool success;
  exportMQTTCtrl* ctrl;
  struct error err;
} subscribeResult;

/* Data records of the events. Prices are doubles (units + nanos * 1e-9); an `int` holds the low
 * 32 bits of a wider number, which res_full_text carries whole; enum values are their names (a
 * value the schema does not list: its number in decimal). */
typedef struct bidofferV1 {
  char* symbol;
  double bid_price1, bid_price2, bid_price3, bid_price4, bid_price5;
  double ask_price1, ask_price2, ask_price3, ask_price4, ask_price5;
  int bid_volume1, bid_volume2, bid_volume3, bid_volume4, bid_volume5;
  int ask_volume1, ask_volume2, ask_volume3, ask_volume4, ask_volume5;
} bidofferV1;

typedef struct candlestickV1 {
  char* symbol;
  char* interval;
  int last_sequence;
  int time; /* Unix seconds */
  double open;
  double high;
  double low;
  double close;
  int volume;
} candlestickV1;

typedef struct priceInfoV1 {
  char* symbol;
  double high;
  double low;
  double last;
  int total_volume;
  double projected_open_price;
} priceInfoV1;

typedef struct orderEquityV1 {
  int version;
  char* order_no;
  char* ext_order_no;
  char* account_no;
  char* entry_time; /* "9:5:3" (hours:minutes:seconds) */
  char* trade_date; /* "5/3/2021" (day/month/year) */
  char* symbol;
  bool is_nvdr;
  double price;
  char* price_type;
  char* side;
  int volume;
  int matched_volume;
  int balance_volume;
  int cancelled_volume;
  char* status;
  bool can_cancel;
  bool can_change;
  bool can_change_price_vol;
} orderEquityV1;

typedef struct orderDerivativesV1 {
  int version;
  char* order_no;
  char* ext_order_no;
  char* account_no;
  char* enter_id;
  int entry_time; /* Unix seconds */
  char* series_id;
  char* side;
  char* position;
  double price;
  char* price_type;
  int volume;
  int balance_volume;
  int matched_volume;
  int cancelled_volume;
  char* valid;
  char* until;
  char* status;
  bool can_cancel;
  bool can_change;
  bool can_change_price_vol;
  bool is_trade_report;
} orderDerivativesV1;

/* Callback records, one per stream, alike but for `data` (never NULL). topic_id is topic_type and
 * the stream's arguments joined by "," ("bidofferv1,ABC"); message is "" for a stream message,
 * the failure text otherwise; res_full_text is the whole event as JSON text without white space:
 * {"is_success":...,"data":{...} or null,"message":"..."}. */
typedef struct callbackSubscribeBidOfferV1 {
  bool is_success;
  char* subscribe_key;
  char* topic_id;
  bidofferV1* data;
  char* message;
  char* res_full_text;
} callbackSubscribeBidOfferV1;

typedef struct callbackSubscribeCandlestickV1 {
  bool is_success;
  char* subscribe_key;
  char* topic_id;
  candlestickV1* data;
  char* message;
  char* res_full_text;
} callbackSubscribeCandlestickV1;

typedef struct callbackSubscribePriceInfoV1 {
  bool is_success;
  char* subscribe_key;
  char* topic_id;
  priceInfoV1* data;
  char* message;
  char* res_full_text;
} callbackSubscribePriceInfoV1;

typedef struct callbackSubscribeOrderEquityV1 {
  bool is_success;
  char* subscribe_key;
  char* topic_id;
  orderEquityV1* data;
  char* message;
  char* res_full_text;
} callbackSubscribeOrderEquityV1;

typedef struct callbackSubscribeOrderDerivativesV1 {
  bool is_success;
  char* subscribe_key;
  char* topic_id;
  orderDerivativesV1* data;
  char* message;
  char* res_full_text;
} callbackSubscribeOrderDerivativesV1;

/* Subscribe; `callback` takes the stream's callback record (callbackSubscribeBidOfferV1* and so
 * on). A NULL string reads as "". error.message set: nothing is registered (no session, the
 * stream token refused, the connection not made, a wildcard in an argument), ctrl is
 * {"", NULL} and the callback is never called. Bid/offer, price information: proto/topic/
 * bidofferv1/<symbol>, proto/topic/infov1/<symbol>; candlesticks: <symbol> at <interval>; orders:
 * the order stream that topic_argument names. */
QUILLON_API mqttSubscribeResult MQTTSubscribeBidOffer(const char* daemon_type,
                                                      const char* channel_id,
                                                      const char* topic_type, const char* symbol,
                                                      void* callback, char* subscribe_key);
QUILLON_API mqttSubscribeResult MQTTSubscribeCandlesTick(const char* daemon_type,
                                                         const char* channel_id,
                                                         const char* topic_type,
                                                         const char* symbol, const char* interval,
                                                         void* callback, char* subscribe_key);
QUILLON_API mqttSubscribeResult MQTTSubscribeOrderDerivatives(const char* daemon_type,
                                                              const char* channel_id,
                                                              const char* topic_type,
                                                              const char* topic_argument,
                                                              void* callback,
                                                              char* subscribe_key);
QUILLON_API mqttSubscribeResult MQTTSubscribeOrderEquity(const char* daemon_type,
                                                         const char* channel_id,
                                                         const char* topic_type,
                                                         const char* topic_argument,
                                                         void* callback, char* subscribe_key);
QUILLON_API mqttSubscribeResult MQTTSubscribePriceInfo(const char* daemon_type,
                                                       const char* channel_id,
                                                       const char* topic_type, const char* symbol,
                                                       void* callback, char* subscribe_key);

/* The same, returning a subscribeResult. The export's own control record is released; the
 * returned copy holds its CallbackKey. */
QUILLON_API subscribeResult iSubscribeBidOfferV1(const char* daemon_type, const char* channel_id,
                                                 const char* topic_type, const char* symbol,
                                                 void* callback, char* subscribe_key);
QUILLON_API subscribeResult iSubscribeCandlestickV1(const char* daemon_type,
                                                    const char* channel_id,
                                                    const char* topic_type, const char* symbol,
                                                    const char* interval, void* callback,
                                                    char* subscribe_key);
QUILLON_API subscribeResult iSubscribeOrderDerivativesV1(const char* daemon_type,
                                                         const char* channel_id,
                                                         const char* topic_type,
                                                         const char* topic_argument,
                                                         void* callback, char* subscribe_key);
QUILLON_API subscribeResult iSubscribeOrderEquityV1(const char* daemon_type,
                                                    const char* channel_id,
                                                    const char* topic_type,
                                                    const char* topic_argument, void* callback,
                                                    char* subscribe_key);
QUILLON_API subscribeResult iSubscribePriceInfoV1(const char* daemon_type, const char* channel_id,
                                                  const char* topic_type, const char* symbol,
                                                  void* callback, char* subscribe_key);

/* Removes the registration that ctrl names (its key and its handle); the session's stream
 * connection is closed when it was the session's last. Works whatever state the session is in.
 * ctrl is only read. error.message set (e.g. "UnSubscribe mqtt not connect" when the session has
 * no stream connection, as after a lost connection): nothing changed. A ctrl that names no
 * registration of a connected session (already unsubscribed, a failed subscription's {"", NULL})
 * is no error: nothing is removed, is_last_topic_symbol is false and topic_id "". Otherwise the
 * registration's callback is never called again, and a call of it running on another thread has
 * ended when this returns, so its subscribe_key may be released then (called from inside that
 * callback, it does not wait for itself). Do not call it while holding anything that the
 * callback waits for. */
QUILLON_API unSubscribeMQTTResult UnSubscribeMQTT(const char* daemon_type, const char* channel_id,
                                                  exportMQTTCtrl ctrl);
/* The same with ctrl by pointer; NULL is a record of two NULLs. */
QUILLON_API unSubscribeMQTTResult iUnSubscribe(const char* daemon_type, const char* channel_id,
                                               exportMQTTCtrl* ctrl);

/* Whether the session's stream connection is up. When the session is gone or has no access
 * token, its stream connection is closed (its registrations dropped without an event) and the
 * answer is false. error.message is set only after a fault. */
QUILLON_API isConnectMQTTResult IsConnectMQTT(const char* daemon_type, const char* channel_id);
/* The answer alone (false after a fault). */
QUILLON_API bool iIsConnect(const char* daemon_type, const char* channel_id);

/* Call `callback` with a pointer to the function's own copy of `record`, stopping any C++
 * exception as described under EVENTS. The library delivers every event through these. A NULL
 * `callback` does nothing: nothing is called and nothing is written. */
QUILLON_API void callVoidFunctionWithBidOfferV1(void* callback,
                                                callbackSubscribeBidOfferV1 record);
QUILLON_API void callVoidFunctionWithCandlestickV1(void* callback,
                                                   callbackSubscribeCandlestickV1 record);
QUILLON_API void callVoidFunctionWithOrderDerivativesV1(
    void* callback, callbackSubscribeOrderDerivativesV1 record);
QUILLON_API void callVoidFunctionWithOrderEquityV1(void* callback,
                                                   callbackSubscribeOrderEquityV1 record);
QUILLON_API void callVoidFunctionWithPriceInfoV1(void* callback,
                                                 callbackSubscribePriceInfoV1 record);

/* ---- Derivatives orders ----
 * Every function below takes the context returned by CreateContext first (NULL is a fault) and
 * sends one request for the session it names. Account numbers are texts, each sent as one path
 * segment whatever bytes it holds (NULL reads as ""); order numbers are C int, sent in decimal
 * with their sign. Request records are read member by member during the call; NULL texts in them
 * read as "". Which empty or zero values a request leaves out is said at each record. The
 * investor functions carry the investor's PIN; the MarketRep functions carry none.
 *
 * Releasing a result: as for the equity orders below (every string member in every outcome, a
 * list's `data` after its elements and only when error.message is NULL). */

/* One derivatives order as the broker lists it. Texts (dates, times and is_stop_order_not_activate
 * included) as the broker wrote them; the numbers keep the low 32 bits of the broker's 64-bit
 * values. */
typedef struct order {
  char* account_no;
  int balance_qty;
  int cancel_qty;
  char* entry_date;
  char* entry_id;
  char* entry_time;
  char* is_stop_order_not_activate;
  int match_qty;
  int order_no;
  char* position;
  double price;
  char* price_type;
  int qty;
  int reject_code;
  char* reject_reason;
  char* show_status;
  char* side;
  char* status;
  char* status_meaning;
  char* symbol;
  char* tfx_order_no;
  char* trigger_condition;
  double trigger_price;
  char* trigger_symbol;
  char* validity;
  int version;
} order;

/* On a refusal `data` is the empty order: every string "", every number 0. */
typedef struct getOrderResponse {
  bool success;
  int status_code;
  order data;
  char* message;
} getOrderResponse;

typedef struct getOrderResult {
  getOrderResponse response;
  struct error error;
} getOrderResult;

/* bypass_warning and price are always sent; every other member is left out when "" or 0. */
typedef struct requestPlaceOrder {
  bool bypass_warning;
  char* pin;
  char* position;
  double price;
  char* price_type;
  char* side;
  char* stop_condition;
  double stop_price;
  char* stop_symbol;
  char* symbol;
  char* validity_type;
  int volume;
} requestPlaceOrder;

typedef struct requestPlaceMarketRepOrder {
  bool bypass_warning;
  char* position;
  double price;
  char* price_type;
  char* side;
  char* stop_condition;
  double stop_price;
  char* stop_symbol;
  char* symbol;
  char* validity_type;
  int volume;
} requestPlaceMarketRepOrder;

/* The PIN is sent also when "". */
typedef struct requestCancelOrder {
  char* pin;
} requestCancelOrder;

/* A change leaves out every member that is "" or 0: one with nothing set sends {}. Note that
 * new_price_type stands before new_price. */
typedef struct requestChangeOrder {
  char* new_position;
  char* new_price_type;
  double new_price;
  int new_volume;
  char* pin;
} requestChangeOrder;

/* new_account_no moves the order to another account. */
typedef struct requestChangeMarketRepOrder {
  char* new_account_no;
  char* new_position;
  char* new_price_type;
  double new_price;
  int new_volume;
} requestChangeMarketRepOrder;

/* Every member is left out when "" or 0. */
typedef struct requestPlaceTradeReport {
  char* buyer;
  char* cpm;
  char* position;
  double price;
  char* seller;
  char* symbol;
  char* tr_type;
  int volume;
} requestPlaceTradeReport;

/* The broker's number of the placed order (low 32 bits); 0 on a refusal. */
typedef struct responsePlaceOrder {
  int order_no;
} responsePlaceOrder;

typedef struct placeOrderResponse {
  bool success;
  int status_code;
  responsePlaceOrder data;
  char* message;
} placeOrderResponse;

typedef struct placeOrderResult {
  placeOrderResponse response;
  struct error error;
} placeOrderResult;

/* The broker's outcome for one order of a batch cancel. */
typedef struct cancelOrdersResponse {
  errorResponse error_response;
  char* http_status;
  int http_status_code;
  int order_no;
} cancelOrdersResponse;

/* Lists of orders: `data` holds `len` order, in the broker's order. GetMarketRepDerivativesOrders
 * lists every order of the market representative, without naming an account. */
QUILLON_API listResult GetInvestorDerivativesOrders(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepDerivativesOrders(context* ctx);
QUILLON_API listResult GetMarketRepDerivativesOrdersByAccountNo(context* ctx,
                                                                const char* account_no);

/* One order; the market representative names it by its number alone. */
QUILLON_API getOrderResult GetInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                       int order_no);
QUILLON_API getOrderResult GetMarketRepDerivativesOrder(context* ctx, int order_no);

/* Placing: NULL request is a fault. */
QUILLON_API placeOrderResult PlaceInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                           requestPlaceOrder* request);
QUILLON_API placeOrderResult PlaceMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                            requestPlaceMarketRepOrder* request);

/* Changing and cancelling one order: response.success tells whether the broker accepted (status
 * 200 only). NULL request is a fault; the market representative's cancel sends no request. */
QUILLON_API defaultResult ChangeInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                         int order_no, requestChangeOrder* request);
QUILLON_API defaultResult ChangeMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                          int order_no,
                                                          requestChangeMarketRepOrder* request);
QUILLON_API defaultResult CancelInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                         int order_no, requestCancelOrder* request);
QUILLON_API defaultResult CancelMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                          int order_no);

/* Cancelling several orders: the first `count` numbers of `order_nos`, in their order, read
 * during the call. A NULL `order_nos`, also with count 0, and a count below 0 or above 2^30 are
 * faults; with count 0 the request names no order (null). Every status from 200 to 299 is an
 * acceptance (207 stays 207); `data` then holds `len` cancelOrdersResponse, the broker's outcomes
 * in its order, not matched to the numbers sent. */
QUILLON_API listResult CancelInvestorDerivativesOrders(context* ctx, const char* account_no,
                                                       int* order_nos, int count,
                                                       const char* pin);
QUILLON_API listResult CancelMarketRepDerivativesOrders(context* ctx, const char* account_no,
                                                        int* order_nos, int count);

/* A trade report: `data` holds `len` int, the broker's numbers in its order (low 32 bits). NULL
 * request is a fault. */
QUILLON_API listResult PlaceMarketRepDerivativesTradeReport(context* ctx,
                                                            requestPlaceTradeReport* request);

/* The same functions under the names the Python module binds. */
QUILLON_API listResult iGetInvestorDerivativesOrders(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepDerivativesOrders(context* ctx);
QUILLON_API listResult iGetMarketRepDerivativesOrdersByAccountNo(context* ctx,
                                                                 const char* account_no);
QUILLON_API getOrderResult iGetInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                        int order_no);
QUILLON_API getOrderResult iGetMarketRepDerivativesOrder(context* ctx, int order_no);
QUILLON_API placeOrderResult iPlaceInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                            requestPlaceOrder* request);
QUILLON_API placeOrderResult iPlaceMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                             requestPlaceMarketRepOrder* request);
QUILLON_API defaultResult iChangeInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                          int order_no,
                                                          requestChangeOrder* request);
QUILLON_API defaultResult iChangeMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                           int order_no,
                                                           requestChangeMarketRepOrder* request);
QUILLON_API defaultResult iCancelInvestorDerivativesOrder(context* ctx, const char* account_no,
                                                          int order_no,
                                                          requestCancelOrder* request);
QUILLON_API defaultResult iCancelMarketRepDerivativesOrder(context* ctx, const char* account_no,
                                                           int order_no);
QUILLON_API listResult iCancelInvestorDerivativesOrders(context* ctx, const char* account_no,
                                                        int* order_nos, int count,
                                                        const char* pin);
QUILLON_API listResult iCancelMarketRepDerivativesOrders(context* ctx, const char* account_no,
                                                         int* order_nos, int count);
QUILLON_API listResult iPlaceMarketRepDerivativesTradeReport(context* ctx,
                                                             requestPlaceTradeReport* request);

/* ---- Equity orders ----
 * Every function below takes the context returned by CreateContext first (NULL is a fault) and
 * sends one request for the session it names. Account and order numbers are texts, each sent as
 * one path segment whatever bytes it holds; NULL reads as "". Request records are read member by
 * member during the call; NULL texts in them read as "". Empty values are not checked here:
 * which of them the request leaves out is the broker's rule. The investor functions act on the
 * investor's own account and carry its PIN; the MarketRep functions act as the broker's market
 * representative on an account it serves and carry none.
 *
 * Releasing a result: free every string member (of the record, of each list element, and
 * response.message and error.message) in every outcome, since free(NULL) does nothing; free a
 * list's `data` after its elements, and only when error.message is NULL. */

/* One order as the broker lists it. Texts (dates and times included) as the broker wrote them;
 * the counts and `version` keep the low 32 bits of the broker's 64-bit values. */
typedef struct equityOrder {
  bool can_cancel;
  bool can_change_account;
  char* account_no;
  int balance;
  char* cancel_id;
  char* cancel_time;
  int cancelled;
  char* counter_party_member;
  char* enter_id;
  char* entry_time;
  int iceberg_vol;
  int matched;
  char* nvdr_flag;
  char* order_no;
  char* order_type;
  double price;
  char* price_type;
  int reject_code;
  char* reject_reason;
  char* qul_order_no;
  char* show_order_status;
  char* show_order_status_meaning;
  char* side;
  char* status;
  char* symbol;
  char* trade_date;
  char* trade_report_type;
  char* trade_time;
  char* validity;
  int version;
  int vol;
  bool can_change_price_vol;
  bool can_change_trustee_id;
  bool trade_report;
} equityOrder;

/* On a refusal `data` is the empty order: every string "", every number 0, every flag false. */
typedef struct getEquityOrderResponse {
  bool success;
  int status_code;
  equityOrder data;
  char* message;
} getEquityOrderResponse;

typedef struct getEquityOrderResult {
  getEquityOrderResponse response;
  struct error error;
} getEquityOrderResult;

/* qty_open is sent as a floating-point number of the same value; volume is widened to 64 bits. */
typedef struct requestInvestorEquityPlaceOrder {
  bool bypass_warning;
  bool price_not_null_when_price_type_is_limit;
  char* client_type;
  char* pin;
  double price;
  char* price_type;
  int qty_open;
  char* side;
  char* symbol;
  char* trustee_id_type;
  char* validity_type;
  int volume;
} requestInvestorEquityPlaceOrder;

typedef struct requestMarketRepEquityPlaceOrder {
  bool bypass_warning;
  bool price_not_null_when_price_type_is_limit;
  char* client_type;
  double price;
  char* price_type;
  int qty_open;
  char* side;
  char* symbol;
  char* trustee_id_type;
  char* validity_type;
  int volume;
} requestMarketRepEquityPlaceOrder;

typedef struct requestEquityCancelOrder {
  char* pin;
} requestEquityCancelOrder;

/* A change leaves out every value that is 0, "" or false: a change to 0 cannot be asked for. */
typedef struct requestInvestorEquityChangeOrder {
  bool bypass_warning;
  int new_iceberg_volume;
  double new_price;
  char* new_price_type;
  char* new_trustee_id_type;
  int new_volume;
  char* pin;
} requestInvestorEquityChangeOrder;

/* new_accountNo moves the order to another account. */
typedef struct requestMarketRepEquityChangeOrder {
  bool bypass_warning;
  char* new_accountNo;
  int new_iceberg_volume;
  double new_price;
  char* new_price_type;
  char* new_trustee_id_type;
  int new_volume;
  bool new_price_not_null_when_new_price_type_is_limit;
} requestMarketRepEquityChangeOrder;

/* The broker's number of the placed order; "" on a refusal. */
typedef struct responseEquityPlaceOrder {
  char* order_no;
} responseEquityPlaceOrder;

typedef struct equityPlaceOrderRespone {
  bool success;
  int status_code;
  responseEquityPlaceOrder data;
  char* message;
} equityPlaceOrderRespone;

typedef struct equityPlaceOrderResult {
  equityPlaceOrderRespone response;
  struct error error;
} equityPlaceOrderResult;

/* The broker's outcome for one order of a batch cancel. */
typedef struct equityCancelOrdersResponse {
  errorResponse error_response;
  char* http_status;
  int http_status_code;
  char* order_no;
} equityCancelOrdersResponse;

/* Lists of orders: `data` holds `len` equityOrder, in the broker's order. GetMarketRepEquityOrders
 * lists every order of the market representative, without naming an account. */
QUILLON_API listResult GetInvestorEquityOrders(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepEquityOrders(context* ctx);
QUILLON_API listResult GetMarketRepEquityOrdersByAccountNo(context* ctx, const char* account_no);

/* One order; the market representative names it by its number alone. */
QUILLON_API getEquityOrderResult GetInvestorEquityOrder(context* ctx, const char* account_no,
                                                        const char* order_no);
QUILLON_API getEquityOrderResult GetMarketRepEquityOrder(context* ctx, const char* order_no);

/* Placing: NULL request is a fault. */
QUILLON_API equityPlaceOrderResult PlaceInvestorEquityOrder(
    context* ctx, const char* account_no, requestInvestorEquityPlaceOrder* request);
QUILLON_API equityPlaceOrderResult PlaceMarketRepEquityOrder(
    context* ctx, const char* account_no, requestMarketRepEquityPlaceOrder* request);

/* Changing and cancelling one order: response.success tells whether the broker accepted (status
 * 200 only). NULL request is a fault; the market representative's cancel sends no request. */
QUILLON_API defaultResult ChangeInvestorEquityOrder(context* ctx, const char* account_no,
                                                    const char* order_no,
                                                    requestInvestorEquityChangeOrder* request);
QUILLON_API defaultResult ChangeMarketRepEquityOrder(context* ctx, const char* account_no,
                                                     const char* order_no,
                                                     requestMarketRepEquityChangeOrder* request);
QUILLON_API defaultResult CancelInvestorEquityOrder(context* ctx, const char* account_no,
                                                    const char* order_no,
                                                    requestEquityCancelOrder* request);
QUILLON_API defaultResult CancelMarketRepEquityOrder(context* ctx, const char* account_no,
                                                     const char* order_no);

/* Cancelling several orders: the first `count` entries of `order_nos` in their order (a NULL
 * entry is sent as ""; duplicates are sent as they are). A NULL `order_nos`, also with count 0,
 * and a count below 0 or above 2^30 are faults; with count 0 the request names no order. Every
 * status from 200 to 299 is an acceptance (207 stays 207); `data` then holds `len`
 * equityCancelOrdersResponse, the broker's outcomes in its order, not matched to the numbers
 * sent. */
QUILLON_API listResult CancelInvestorEquityOrders(context* ctx, const char* account_no,
                                                  char** order_nos, int count, const char* pin);
QUILLON_API listResult CancelMarketRepEquityOrders(context* ctx, const char* account_no,
                                                   char** order_nos, int count);

/* The same functions under the names the Python module binds. */
QUILLON_API listResult iGetInvestorEquityOrders(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepEquityOrders(context* ctx);
QUILLON_API listResult iGetMarketRepEquityOrdersByAccountNo(context* ctx, const char* account_no);
QUILLON_API getEquityOrderResult iGetInvestorEquityOrder(context* ctx, const char* account_no,
                                                         const char* order_no);
QUILLON_API getEquityOrderResult iGetMarketRepEquityOrder(context* ctx, const char* order_no);
QUILLON_API equityPlaceOrderResult iPlaceInvestorEquityOrder(
    context* ctx, const char* account_no, requestInvestorEquityPlaceOrder* request);
QUILLON_API equityPlaceOrderResult iPlaceMarketRepEquityOrder(
    context* ctx, const char* account_no, requestMarketRepEquityPlaceOrder* request);
QUILLON_API defaultResult iChangeInvestorEquityOrder(context* ctx, const char* account_no,
                                                     const char* order_no,
                                                     requestInvestorEquityChangeOrder* request);
QUILLON_API defaultResult iChangeMarketRepEquityOrder(context* ctx, const char* account_no,
                                                      const char* order_no,
                                                      requestMarketRepEquityChangeOrder* request);
QUILLON_API defaultResult iCancelInvestorEquityOrder(context* ctx, const char* account_no,
                                                     const char* order_no,
                                                     requestEquityCancelOrder* request);
QUILLON_API defaultResult iCancelMarketRepEquityOrder(context* ctx, const char* account_no,
                                                      const char* order_no);
QUILLON_API listResult iCancelInvestorEquityOrders(context* ctx, const char* account_no,
                                                   char** order_nos, int count, const char* pin);
QUILLON_API listResult iCancelMarketRepEquityOrders(context* ctx, const char* account_no,
                                                    char** order_nos, int count);

/* ---- Accounts, portfolios and trades ----
 * Every function below reads one account: it takes the context returned by CreateContext first
 * (NULL is a fault) and the account number, a text sent as one path segment whatever bytes it
 * holds (NULL reads as ""), and sends one GET for the session the context names. The investor
 * functions read the investor's own account; the MarketRep functions read, as the broker's market
 * representative, an account it serves. The records carry the broker's figures as it sent them:
 * amounts, prices, rates and equity volumes as doubles, texts as the broker wrote them.
 *
 * On a refusal a record's `data` is the empty record (every string "", every number 0, every
 * flag false) and a list is empty.
 *
 * Releasing a result: free every string member (of the record, of each list element, and
 * response.message and error.message) in every outcome, since free(NULL) does nothing; free a
 * list's `data` after its elements, and only when error.message is NULL. */

/* A derivatives account. */
typedef struct accountInfo {
  double credit_line;
  double excess_equity;
  double cash_balance;
  double equity;
  double total_mr;
  double total_mm;
  char* call_force_flag;
  double call_force_margin;
} accountInfo;

typedef struct getAccountInfoResponse {
  bool success;
  int status_code;
  accountInfo data;
  char* message;
} getAccountInfoResponse;

typedef struct getAccountInfoResult {
  getAccountInfoResponse response;
  struct error error;
} getAccountInfoResult;

/* An equity account: one shape for every account type, every member filled whatever the type.
 * Which members describe the account depends on account_type: a "CREDIT_BALANCE" account uses
 * all but the three initial_ members; any other type uses those three, account_type,
 * additional_data, can_buy, can_sell, cash_balance, client_type, credit_balance, credit_limit,
 * customer_type, line_available and net_settlement_line. */
typedef struct equityAccountInfo {
  char* account_type;
  double actual_cash_balance;
  double actual_margin_loan;
  double additional_data;
  double asset;
  double available_cash_balance;
  double available_margin_loan;
  double buy_mr;
  double call_amount;
  double call_margin;
  bool can_buy;
  bool can_sell;
  double cash_balance;
  char* client_type;
  double cm_adjust;
  double collateral;
  bool credit_balance;
  double credit_limit;
  char* customer_type;
  double equity_balance;
  double excess_equity;
  double fm_adjust;
  double force_amount;
  double force_margin;
  double im_adjust;
  double initial_cash_balance;
  double initial_credit_limit;
  double initial_line_available;
  double liabilities;
  double line_avail_50;
  double line_avail_60;
  double line_avail_70;
  double line_avail_80;
  double line_available;
  double long_market_value;
  double margin_cm;
  double margin_fm;
  double margin_im;
  double mr;
  char* mtm_realtime;
  double net_settlement_line;
  double percent_mm;
  double purchasing_power;
  double value_force_sale;
} equityAccountInfo;

typedef struct getEquityAccountInfoResponse {
  bool success;
  int status_code;
  equityAccountInfo data;
  char* message;
} getEquityAccountInfoResponse;

typedef struct getEquityAccountInfoResult {
  getEquityAccountInfoResponse response;
  struct error error;
} getEquityAccountInfoResult;

/* One series of a derivatives portfolio, long and short sides apart. The members stand in the
 * alphabetical order of their names but for has_long_position, first, and has_short_position,
 * last. Position counts are C `long`: the broker's 64-bit counts whole where `long` has 64 bits
 * (Linux, macOS). */
typedef struct portfolio {
  bool has_long_position;
  char* account_no;
  long actual_long_position;
  long actual_short_position;
  char* as_of_date_xrt;
  long available_long_position;
  long available_short_position;
  double avg_xrt_long;
  double avg_xrt_long_cost;
  double avg_xrt_short;
  double avg_xrt_short_cost;
  char* broker_id;
  long close_long_position;
  long close_short_position;
  char* currency;
  double current_xrt;
  char* last_trading_date;
  double long_avg_cost;
  double long_avg_price;
  double market_price;
  double multiplier;
  long open_long_position;
  long open_short_position;
  double realized_pl;
  double realized_pl_by_cost;
  double realized_pl_by_cost_currency;
  double realized_pl_currency;
  char* security_type;
  double short_avg_cost;
  double short_avg_price;
  double start_long_cost;
  long start_long_position;
  double start_long_price;
  double start_short_cost;
  long start_short_position;
  double start_short_price;
  double start_xrt_long;
  double start_xrt_long_cost;
  double start_xrt_short;
  double start_xrt_short_cost;
  char* symbol;
  char* underlying;
  bool has_short_position;
} portfolio;

/* One stock of an equity portfolio; volumes are doubles. */
typedef struct equityPortfolio {
  double actual_volume;
  double amount;
  double average_price;
  double commission_rate;
  double current_volume;
  char* flag;
  double liabilities;
  double margin_rate;
  double market_price;
  double market_value;
  char* nvdr_flag;
  double percent_profit;
  char* port_flag;
  double profit;
  double realize_profit;
  bool show_n_a;
  double start_price;
  double start_volume;
  char* symbol;
  double vat_rate;
} equityPortfolio;

/* One derivatives trade. The order number, the quantities and the ledger sequence numbers are
 * C `long` (whole where `long` has 64 bits); reject_code is a text. */
typedef struct trade {
  char* account_no;
  char* broker_id;
  char* currency;
  char* deal_no;
  char* entry_id;
  char* ledger_date;
  long ledger_seq;
  char* ledger_time;
  double multiplier;
  char* open_close;
  long order_no;
  double px;
  long qty;
  long rectified_qty;
  char* ref_ledger_date;
  long ref_ledger_seq;
  char* reject_code;
  char* reject_reason;
  char* side;
  char* status;
  char* symbol;
  char* trade_date;
  char* trade_no;
  char* trade_time;
  char* trade_type;
} trade;

/* One equity trade. The order number is a text; the quantity is 32 bits (an answer with a
 * larger one cannot be read: error.message says why). */
typedef struct EquityTrade {
  char* account_no;
  char* broker_id;
  double brokerage_fee;
  double clearing_fee;
  char* deal_no;
  char* entry_id;
  char* order_no;
  double px;
  int qty;
  char* side;
  char* symbol;
  char* trade_date;
  char* trade_no;
  char* trade_time;
  double trading_fee;
  char* trustee_id;
} EquityTrade;

/* Account information. */
QUILLON_API getAccountInfoResult GetInvestorDerivativesAccountInfo(context* ctx,
                                                                   const char* account_no);
QUILLON_API getAccountInfoResult GetMarketRepDerivativesAccountInfo(context* ctx,
                                                                    const char* account_no);
QUILLON_API getEquityAccountInfoResult GetInvestorEquityAccountInfo(context* ctx,
                                                                    const char* account_no);
QUILLON_API getEquityAccountInfoResult GetMarketRepEquityAccountInfo(context* ctx,
                                                                     const char* account_no);

/* Portfolios: `data` holds `len` portfolio (derivatives) or equityPortfolio (equity) records in
 * the broker's order. The broker's equity answer also carries the account's total, which is not
 * handed on. An accepted answer that cannot be read also writes one line to standard error: the
 * local date and time and the reason. */
QUILLON_API listResult GetInvestorDerivativesPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepDerivativesPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult GetInvestorEquityPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepEquityPortfolios(context* ctx, const char* account_no);

/* Trades: `data` holds `len` trade (derivatives) or EquityTrade (equity) records in the broker's
 * order. */
QUILLON_API listResult GetInvestorDerivativesTrades(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepDerivativesTrades(context* ctx, const char* account_no);
QUILLON_API listResult GetInvestorEquityTrades(context* ctx, const char* account_no);
QUILLON_API listResult GetMarketRepEquityTrades(context* ctx, const char* account_no);

/* The same functions under the names the Python module binds. */
QUILLON_API getAccountInfoResult iGetInvestorDerivativesAccountInfo(context* ctx,
                                                                    const char* account_no);
QUILLON_API getAccountInfoResult iGetMarketRepDerivativesAccountInfo(context* ctx,
                                                                     const char* account_no);
QUILLON_API getEquityAccountInfoResult iGetInvestorEquityAccountInfo(context* ctx,
                                                                     const char* account_no);
QUILLON_API getEquityAccountInfoResult iGetMarketRepEquityAccountInfo(context* ctx,
                                                                      const char* account_no);
QUILLON_API listResult iGetInvestorDerivativesPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepDerivativesPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult iGetInvestorEquityPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepEquityPortfolios(context* ctx, const char* account_no);
QUILLON_API listResult iGetInvestorDerivativesTrades(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepDerivativesTrades(context* ctx, const char* account_no);
QUILLON_API listResult iGetInvestorEquityTrades(context* ctx, const char* account_no);
QUILLON_API listResult iGetMarketRepEquityTrades(context* ctx, const char* account_no);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_INTERFACE_PY_H */
