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
 *                           readable), or is "Internal Error" for a fault (a NULL record pointer,
 *                           a count out of range, a list of more than 2^30 elements, an answer of
 *                           an unexpected type). Every other member is 0, false or NULL; a list's
 *                           `data` is one fixed non-NULL address that is not an allocation (the
 *                           same for every such result), or NULL after a fault; `len` is 0.
 * A 64-bit number of the core reaches an `int` member by its low 32 bits (2^32 + 200 gives 200).
 *
 * MEMORY. Every non-NULL `char*` and every list `data` in a result was allocated with malloc for
 * that one result and belongs to the caller, who releases each once with free(). The library
 * never touches it again. Not allocations, never to be freed: NULL; a list's `data` when
 * error.message is set; `configuration.daemon_type` of the context returned by CreateContext
 * (the caller's own pointer, handed back). When malloc fails the process ends with a message.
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

/* What CreateContext returns and every operation takes first, by pointer (NULL is a fault). */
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
 * checked against the broker's list of supported versions.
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
 * gives them back (GetDataRememberMe). Other logins leave the file alone. */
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
 * no credentials and cannot be logged out. */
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

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_INTERFACE_PY_H */
