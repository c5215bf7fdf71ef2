/* What the equity examples share: the investor's order they place, and releasing an order list.
 * Every string of a result is the caller's; free(NULL) does nothing. */
#ifndef QUILLON_EXAMPLE_EQUITY_ORDERS_H
#define QUILLON_EXAMPLE_EQUITY_ORDERS_H

#include <stdlib.h>
#include <string.h>

#include <QuillonInterfacePY.h>

/* Buy 100 PTT at 33.25, limit, for the day. The PIN is read during the call only. */
static requestInvestorEquityPlaceOrder investor_buy(char* pin) {
  requestInvestorEquityPlaceOrder place;
  memset(&place, 0, sizeof place);
  place.client_type = "Individual";
  place.pin = pin;
  place.price = 33.25;
  place.price_type = "Limit";
  place.side = "Buy";
  place.symbol = "PTT";
  place.trustee_id_type = "Local";
  place.validity_type = "Day";
  place.volume = 100;
  return place;
}

static void free_order(equityOrder* o) {
  char* strings[] = {o->account_no, o->cancel_id, o->cancel_time, o->counter_party_member,
                     o->enter_id, o->entry_time, o->nvdr_flag, o->order_no, o->order_type,
                     o->price_type, o->reject_reason, o->qul_order_no, o->show_order_status,
                     o->show_order_status_meaning, o->side, o->status, o->symbol, o->trade_date,
                     o->trade_report_type, o->trade_time, o->validity};
  size_t i;
  for (i = 0; i < sizeof strings / sizeof strings[0]; ++i) free(strings[i]);
}

/* Every element, then the block, which is an allocation only when error.message is NULL. */
static void free_order_list(listResult* r) {
  if (r->error.message == NULL) {
    equityOrder* orders = r->data.data;
    ptrdiff_t i;
    for (i = 0; i < r->data.len; ++i) free_order(&orders[i]);
    free(r->data.data);
  }
  free(r->response.message);
  free(r->error.message);
}

#endif
