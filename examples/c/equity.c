/* Equity orders from C: as an investor and as a market representative, place an order, read
 * orders, change the order, cancel it, cancel several at once, and release every result.
 *
 * Usage: quillon_c_equity ACCOUNT_NO
 * Logs in as login.c does (QUILLON_APP_ID, QUILLON_APP_CODE, QUILLON_APP_SECRET_FILE; the broker
 * "SANDBOX"). Exits 77 when those variables are not set, 1 when any operation fails or is
 * refused, 0 when every one was accepted.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QuillonInterfacePY.h>

#include "equity_orders.h"
#include "secret_file.h"

/* ---- Releasing results: every string is the caller's; free(NULL) does nothing ---- */

static void free_cancel_outcome(equityCancelOrdersResponse* r) {
  /* Frees the strings of one element only; the element itself lies inside the array that
     free_cancel_list releases. */
  free(r->error_response.code);
  free(r->error_response.message);
  free(r->http_status);
  free(r->order_no);
}

/* The data block is touched only when there is no error message. Element strings go before the
   block that holds their pointers, and error.message goes last because the test above reads it. */
static void free_cancel_list(listResult* r) {
  if (r->error.message == NULL) {
    equityCancelOrdersResponse* outcomes = r->data.data;
    ptrdiff_t i;
    for (i = 0; i < r->data.len; ++i) free_cancel_outcome(&outcomes[i]);
    free(r->data.data);
  }
  free(r->response.message);
  free(r->error.message);
}

/* ---- Reporting: 1 when the broker accepted ---- */

static int accepted(const char* what, const struct error* err, const defaultResponse* answer) {
  /* The error is checked first: when it is set, the call was not carried out and the answer's
     fields are not consulted. A refusal, by contrast, is an answer with `success` unset, and its
     status code is printed. */
  if (err->message != NULL) {
    fprintf(stderr, "%s: not carried out: %s\n", what, err->message);
    return 0;
  }
  if (!answer->success) {
    fprintf(stderr, "%s: refused (%d): %s\n", what, answer->status_code, answer->message);
    return 0;
  }
  printf("%s: accepted (%d)\n", what, answer->status_code);
  return 1;
}

/* The result arrives by value, but the copy holds the same heap pointers. Releasing them here lets
   callers pass a call's result straight in, and they must not free it again. */
static int report_default(const char* what, defaultResult r) {
  int ok = accepted(what, &r.error, &r.response);
  free(r.response.message);
  free(r.error.message);
  return ok;
}

static int report_orders(const char* what, listResult r) {
  /* `ok` is kept in a variable because the strings it was judged by are released before the
     return. */
  int ok = accepted(what, &r.error, &r.response);
  if (ok) {
    const equityOrder* orders = r.data.data;
    ptrdiff_t i;
    for (i = 0; i < r.data.len; ++i) {
      printf("  %s %s %s %d@%.2f %s\n", orders[i].order_no, orders[i].side, orders[i].symbol,
             orders[i].vol, orders[i].price, orders[i].show_order_status);
    }
  }
  /* Runs for refused and failed calls too, and only after the last line that prints from the list. */
  free_order_list(&r);
  return ok;
}

static int report_order(const char* what, getEquityOrderResult r) {
  /* This result has its own response type, with the order embedded, so the three common fields are
     copied for accepted(). `answer.message` only borrows the pointer; it is freed once, through
     `r`. */
  defaultResponse answer;
  int ok;
  answer.success = r.response.success;
  answer.status_code = r.response.status_code;
  answer.message = r.response.message;
  ok = accepted(what, &r.error, &answer);
  if (ok) {
    printf("  %s %s matched %d of %d, status %s\n", r.response.data.order_no,
           r.response.data.symbol, r.response.data.matched, r.response.data.vol,
           r.response.data.status);
  }
  /* Called whatever the outcome, so it relies on the order's strings being NULL or allocated even
     when the call failed. */
  free_order(&r.response.data);
  free(r.response.message);
  free(r.error.message);
  return ok;
}

static int report_cancels(const char* what, listResult r) {
  /* Judges the request as a whole. Each order's own status is printed below but does not change
     the return value. */
  int ok = accepted(what, &r.error, &r.response);
  if (ok) {
    const equityCancelOrdersResponse* outcomes = r.data.data;
    ptrdiff_t i;
    for (i = 0; i < r.data.len; ++i) {
      printf("  %s: %d %s %s\n", outcomes[i].order_no, outcomes[i].http_status_code,
             outcomes[i].http_status, outcomes[i].error_response.message);
    }
  }
  free_cancel_list(&r);
  return ok;
}

/* The placed order's number, copied into `order_no`; 1 when the broker accepted. */
static int report_placed(const char* what, equityPlaceOrderResult r, char* order_no,
                         size_t size) {
  defaultResponse answer;
  int ok;
  answer.success = r.response.success;
  answer.status_code = r.response.status_code;
  answer.message = r.response.message;
  ok = accepted(what, &r.error, &answer);
  if (ok) {
    printf("  order %s\n", r.response.data.order_no);
    /* Strictly less, to leave room for the terminating NUL: a 64-byte buffer takes at most 63
       characters. A longer number is not copied, and the step counts as failed although the broker
       accepted it. */
    ok = strlen(r.response.data.order_no) < size;
    if (ok) strcpy(order_no, r.response.data.order_no);
  }
  /* Must follow the copy above, which reads this string. */
  free(r.response.data.order_no);
  free(r.response.message);
  free(r.error.message);
  return ok;
}

/* ---- The two roles ---- */

static int as_investor(context* ctx, const char* account_no, char* pin) {
  requestInvestorEquityPlaceOrder place;
  requestInvestorEquityChangeOrder change;
  requestEquityCancelOrder cancel;
  /* Empty at first, so that the later calls still get a valid string when placing fails and
     nothing is copied. */
  char order_no[64] = "";
  char* several[2];
  int ok = 1;

  place = investor_buy(pin);
  /* `&=` evaluates its right side even when `ok` is already 0, so a failed step does not skip the
     ones after it; `&&` would. Placing comes first because it fills in the order number used
     below. */
  ok &= report_placed("investor: place", PlaceInvestorEquityOrder(ctx, account_no, &place),
                      order_no, sizeof order_no);

  ok &= report_orders("investor: orders", GetInvestorEquityOrders(ctx, account_no));
  ok &= report_order("investor: one order", GetInvestorEquityOrder(ctx, account_no, order_no));

  /* Zeroed first, so that members not set here are 0 or NULL instead of stack garbage. */
  memset(&change, 0, sizeof change);
  change.new_price = 33.5;
  change.new_volume = 200;
  change.pin = pin;
  ok &= report_default("investor: change",
                       ChangeInvestorEquityOrder(ctx, account_no, order_no, &change));

  cancel.pin = pin;
  ok &= report_default("investor: cancel",
                       CancelInvestorEquityOrder(ctx, account_no, order_no, &cancel));

  /* The array points at `order_no` itself, not at a copy. The count passed with it must match the
     entries filled in, since the callee cannot see the array's size. */
  several[0] = order_no;
  several[1] = "EQ-1002";
  ok &= report_cancels("investor: cancel several",
                       CancelInvestorEquityOrders(ctx, account_no, several, 2, pin));
  return ok;
}

/* The same sequence as as_investor, but without a PIN. Orders are listed both with and without an
   account number, and the single order is looked up by its number alone. */
static int as_market_representative(context* ctx, const char* account_no) {
  requestMarketRepEquityPlaceOrder place;
  requestMarketRepEquityChangeOrder change;
  char order_no[64] = "";
  char* several[2];
  int ok = 1;

  memset(&place, 0, sizeof place);
  place.client_type = "Individual";
  place.price = 12.5;
  place.price_type = "Limit";
  place.side = "Sell";
  place.symbol = "AOT";
  place.trustee_id_type = "Local";
  place.validity_type = "Day";
  place.volume = 500;
  ok &= report_placed("market rep: place", PlaceMarketRepEquityOrder(ctx, account_no, &place),
                      order_no, sizeof order_no);

  ok &= report_orders("market rep: all orders", GetMarketRepEquityOrders(ctx));
  ok &= report_orders("market rep: orders of the account",
                      GetMarketRepEquityOrdersByAccountNo(ctx, account_no));
  ok &= report_order("market rep: one order", GetMarketRepEquityOrder(ctx, order_no));

  /* Only the price and its type are set; the rest of the request stays zero. */
  memset(&change, 0, sizeof change);
  change.new_price = 12.75;
  change.new_price_type = "Limit";
  ok &= report_default("market rep: change",
                       ChangeMarketRepEquityOrder(ctx, account_no, order_no, &change));
  ok &= report_default("market rep: cancel",
                       CancelMarketRepEquityOrder(ctx, account_no, order_no));

  several[0] = order_no;
  several[1] = "EQ-2002";
  ok &= report_cancels("market rep: cancel several",
                       CancelMarketRepEquityOrders(ctx, account_no, several, 2));
  return ok;
}

/* Logs in once, runs both roles on the same context and then releases the login's strings. `ok`
   starts at 0, so a login that fails or is refused exits with 1 without either role running. */
int main(int argc, char** argv) {
  const char* app_id = getenv("QUILLON_APP_ID");
  const char* app_code = getenv("QUILLON_APP_CODE");
  const char* secret_file = getenv("QUILLON_APP_SECRET_FILE");
  /* Handed back inside the result as configuration.daemon_type: it must outlive the result. */
  static const char daemon_type[] = "STAND_ALONE";
  /* The trading PIN of the sandbox's investor; a real program asks its user and prints it
   * nowhere. */
  char pin[] = "000000";
  char* app_secret;
  contextResult login;
  int ok = 0;

  /* Checked before the environment, so a missing account number exits with 1 even where unset
     variables would give 77. */
  if (argc != 2) {
    fprintf(stderr, "usage: %s ACCOUNT_NO\n", argv[0]);
    return 1;
  }
  if (app_id == NULL || app_code == NULL || secret_file == NULL) {
    fprintf(stderr, "skipped: QUILLON_APP_ID, QUILLON_APP_CODE or QUILLON_APP_SECRET_FILE unset\n");
    return 77;
  }
  app_secret = read_secret(secret_file);
  if (app_secret == NULL) {
    fprintf(stderr, "cannot read the application secret file\n");
    return 1;
  }
  login = CreateContext(daemon_type, app_id, app_secret, app_code, "SANDBOX", "0.4.0",
                        "python_x64", false, false, 0);
  /* Freed as soon as the login call returns and before its result is examined, so one free serves
     every outcome. */
  free(app_secret);

  if (login.error.message != NULL) {
    fprintf(stderr, "login not carried out: %s\n", login.error.message);
  } else if (!login.response.success) {
    fprintf(stderr, "login refused (%d): %s\n", login.response.status_code,
            login.response.message);
  } else {
    /* Both roles run to the end, so that every result is released whatever happens. */
    ok = as_investor(&login.response.data, argv[1], pin);
    ok &= as_market_representative(&login.response.data, argv[1]);
  }

  /* Reached after every login outcome. These strings belong to the context that both roles use, so
     they are released only after the last call with it. */
  free(login.error.message);
  free(login.response.message);
  free(login.response.data.channel_id);
  free(login.response.data.warning_message);
  return ok ? 0 : 1;
}
