/*
 * Composes the text that help() shows under a function's signature and holds the wording it draws
 * on. ComposeDoc writes signature, summary, arguments, result, event keys and exceptions in that
 * fixed order, passing the running text to Wrap, which appends finished lines to the one output
 * string. Two constant tables supply the notes: NoteOf looks up argument names and EventNoteOf
 * looks up event keys, both trying the narrower entry before the general one. A name without an
 * entry yields an empty note, so a gap in a table shortens the help text and raises no error. The
 * tables and the exported texts are constants, so one call leaves nothing behind that affects the
 * next.
 */
#include "python/doc.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillon::python {
namespace {

// One note per argument name, for every function that has a position of that name. The kit sends
// texts as they are and checks none of them: the codes given are the broker's (the local sandbox
// takes these); "left out" means the request does not carry the value.
struct Note {
  // Either a bare argument name or the market, one space and the name, as in "equity price".
  // NoteOf compares the whole string, so case and spacing count.
  std::string_view name;
  std::string_view text;
};
// Matching is exact, which is why new_account_no and new_accountNo each need a row. "price",
// "volume" and "side" stand here only with a market in front, so a position of that name that sets
// no market gets no note from this table. A renamed argument loses its note silently unless its
// row is renamed too.
constexpr Note kNotes[] = {
    {"ctx", "the context dictionary that login() returned"},
    {"app_id", "the application's identifier, as the broker issued it"},
    {"app_secret",
     "the application's secret (never written to a log or an error text): padded standard "
     "Base64 (A-Z, a-z, 0-9, \"+\" and \"/\"; a length that is a multiple of 4; \"=\" only as "
     "padding at the end) of the application's P-256 private key, a big-endian number from 1 to "
     "the curve's order less 1: 44 characters ending in \"=\" for the 32-byte key the broker "
     "issues; a malformed one is refused before anything is sent"},
    {"app_code", "the application's code, as the broker issued it"},
    {"broker_id", "the broker's identifier; \"SANDBOX\" (any case) is the broker's test system"},
    {"enable_queue",
     "True: the session's requests wait in request queues (per market, reads apart from "
     "writes) and go one at a time within the broker's rate limit; False: each goes at once"},
    {"channel_id", "ctx[\"channel_id\"] of the session that the subscription was made on"},
    {"subscribe_key", "the key that a subscribe function returned"},
    {"callable",
     "called with each event's JSON text (one str) on a thread of the kit. None is called as "
     "well: each event then writes \"TypeError: 'NoneType' object is not callable\", a line "
     "break and \"error exception\" to standard output. To receive nothing, pass a callable "
     "that ignores its text (lambda text: None)"},
    {"topic_argument",
     "the account number whose order updates to follow: it fills the order topic "
     "proto/ua/_broker/<topic_argument>/_front/ordereqv1 (equity) or .../orderdvv1 "
     "(derivatives)"},
    {"account_no", "the account number, sent as one path segment"},
    {"order_no", "the order's number, as placing the order returned it"},
    {"pin", "the investor's trading PIN (never written to a log or an error text)"},
    {"symbol", "the instrument's symbol: a stock (\"PTT\") or a futures series (\"S50M24\")"},
    {"equity price", "price per share; 0 is left out (a price type without a price)"},
    {"derivatives price", "price per contract; always sent, 0 included"},
    {"equity volume", "number of shares"},
    {"derivatives volume", "number of contracts"},
    {"equity side", "\"Buy\" or \"Sell\""},
    {"derivatives side", "\"Long\" or \"Short\""},
    {"position", "\"Open\" or \"Close\""},
    {"price_type", "\"Limit\" (needs a price) or another price type as the broker codes it"},
    {"validity_type", "how long the order stays valid, e.g. \"Day\", as the broker codes it"},
    {"stop_condition", "a stop order's trigger condition; \"\" for an order without a stop"},
    {"stop_symbol", "the symbol whose price triggers a stop order; \"\" without a stop"},
    {"stop_price", "the price that triggers a stop order; 0.0 without a stop (left out)"},
    {"bypass_warning", "True: the broker carries the order out despite its warnings"},
    {"client_type", "client type as the broker codes it, e.g. \"Individual\""},
    {"trustee_id_type",
     "trustee identifier type as the broker codes it, e.g. \"Local\"; always sent, \"\" too"},
    {"price_not_null_when_price_type_is_limit",
     "True asks the broker to require a price of a \"Limit\" order; sent only when True"},
    {"qty_open", "open quantity (int); always sent, 0 included"},
    {"new_price", "the new price; 0 leaves the price unchanged"},
    {"new_volume", "the new volume; 0 leaves the volume unchanged"},
    {"new_position", "\"Open\" or \"Close\"; \"\" leaves it unchanged"},
    {"new_price_type", "the new price type; \"\" leaves it unchanged"},
    {"new_iceberg_volume", "the new iceberg volume; 0 leaves it unchanged"},
    {"new_trustee_id_type", "the new trustee identifier type; \"\" leaves it unchanged"},
    {"new_account_no", "the account to move the order to; \"\" keeps it where it is"},
    {"new_accountNo", "the account to move the order to; \"\" keeps it where it is"},
    {"new_price_not_null_when_new_price_type_is_limit",
     "True asks the broker to require a price of a \"Limit\" order; sent only when True"},
    {"cpm", "the trade report's cpm value, as the broker codes it"},
    {"tr_type", "the trade report's type, as the broker codes it"},
    {"buyer", "the buyer's account"},
    {"seller", "the seller's account"},
    {"interval",
     "the candle interval as the market-data API names it: \"1m\", \"5m\", \"15m\", \"30m\", "
     "\"1h\", \"4h\", \"1d\" or \"1w\""},
    {"limit",
     "the largest number of candles (32-bit); 0 or less: the broker's default (100); at most "
     "1000; within start and end, the latest candles of the period"},
    {"normalized", "the broker's normalisation switch, sent as \"true\" or \"false\""},
    {"start",
     "the period's first moment: Unix seconds (\"1717113600\") or an ISO date or date-time "
     "(\"2024-05-31\", \"2024-05-31T09:30:00\", UTC unless it names a zone); \"\" is left out"},
    {"end", "the period's last moment, in the forms of start; \"\" is left out (now)"},
};

// Returns a view of a string literal in kNotes, so the result stays valid after the local
// `qualified` is gone. A `market` that has no row of its own does no harm: "position" with
// "derivatives" first looks for "derivatives position", finds none, and then gets the plain
// "position" row.
std::string_view NoteOf(std::string_view name, std::string_view market) {
  // With an empty market this becomes " price", with a leading space, which no row has, so the
  // first loop finds nothing and the bare name decides.
  const std::string qualified = std::string(market) + " " + std::string(name);
  // The qualified rows must be tried over the whole table before any bare name; a single loop
  // testing both would let the order of the rows decide which note wins.
  for (const Note& note : kNotes) {
    if (note.name == qualified) return note.text;
  }
  for (const Note& note : kNotes) {
    if (note.name == name) return note.text;
  }
  return {};
}

// One note per key of a stream event's "data", by the record the key is a member of ("" for a
// key alike in every record). A numbered key (bid_price1 ... bid_price5) has one note under its
// name without the number. A record's entry with no key is said once above its keys. "REST:"
// tells how the dictionaries of get_..._order(s) name or write the same value.
struct EventNote {
  // Must equal the text that RecordName in doc.h cuts from a member pointer's spelling, because
  // EventKeys stores that text in DataKey::record. If the C record is renamed and this is not, its
  // keys fall back to the "" rows or lose their notes.
  std::string_view record;
  std::string_view key;
  std::string_view text;
};
// A row under a record's name overrides the "" row of the same key: "symbol" reads "the stock (as
// REST)" for orderEquityV1 but "the symbol, as subscribed" for bidofferV1. The order of the rows
// does not matter as long as no pair of record and key occurs twice; the first of such a pair
// would win.
constexpr EventNote kEventNotes[] = {
    {"", "symbol", "the symbol, as subscribed"},
    {"bidofferV1", "bid_price", "the five best bid prices, 1 the best"},
    {"bidofferV1", "ask_price", "the five best offer prices, 1 the best"},
    {"bidofferV1", "bid_volume", "the volume bid at each of those prices"},
    {"bidofferV1", "ask_volume", "the volume offered at each of those prices"},
    {"priceInfoV1", "high", "the highest price of the day"},
    {"priceInfoV1", "low", "the lowest price of the day"},
    {"priceInfoV1", "last", "the last traded price"},
    {"priceInfoV1", "total_volume", "the volume traded in the day"},
    {"priceInfoV1", "projected_open_price", "the projected opening price"},
    {"candlestickV1", "interval", "the candle interval, as subscribed (\"1m\")"},
    {"candlestickV1", "last_sequence", "the broker's sequence number of the candle's last update"},
    {"candlestickV1", "time", "the candle's start, Unix seconds"},
    {"candlestickV1", "open", "the first price in the candle"},
    {"candlestickV1", "high", "the highest price in the candle"},
    {"candlestickV1", "low", "the lowest price in the candle"},
    {"candlestickV1", "close", "the last price in the candle (so far, while it forms)"},
    {"candlestickV1", "volume", "the volume traded in the candle"},
    {"orderEquityV1", "",
     "The dictionaries of get_investor_equity_order() and the other equity order reads name "
     "or write some of these otherwise: \"REST:\" says how."},
    {"orderDerivativesV1", "",
     "The dictionaries of get_investor_derivatives_order() and the other derivatives order reads "
     "name or write some of these otherwise: \"REST:\" says how."},
    {"", "version", "the order's version (as REST)"},
    {"orderEquityV1", "order_no", "the order's number (as REST and placing give it)"},
    {"orderEquityV1", "symbol", "the stock (as REST)"},
    {"orderDerivativesV1", "order_no",
     "the order's number as text, e.g. \"5007\" (REST, placing and the batch cancels give it "
     "as int: compare int(data[\"order_no\"]) with them)"},
    {"", "ext_order_no", "the order's other number, as the broker gives it; \"\" for none"},
    {"", "account_no", "the account, as subscribed (as REST)"},
    {"orderEquityV1", "entry_time",
     "the time of day the order was entered, hours:minutes:seconds without leading zeros "
     "(\"9:5:3\"; REST: the broker's own text)"},
    {"orderEquityV1", "trade_date",
     "the trading day, day/month/year without leading zeros (\"5/3/2021\"; REST: the broker's "
     "own text)"},
    {"orderEquityV1", "is_nvdr", "whether the order is for NVDRs (REST: nvdr_flag, a str)"},
    {"orderEquityV1", "price", "price per share (as REST)"},
    {"", "price_type",
     "the price type's name in capitals, e.g. \"LIMIT\", \"ATO\" (REST: the broker's code, "
     "e.g. \"Limit\")"},
    {"orderEquityV1", "side", "\"BUY\" or \"SELL\" (REST: \"Buy\" or \"Sell\")"},
    {"orderEquityV1", "volume", "number of shares (REST: vol)"},
    {"orderEquityV1", "matched_volume", "shares matched (REST: matched)"},
    {"orderEquityV1", "balance_volume", "shares still open (REST: balance)"},
    {"orderEquityV1", "cancelled_volume", "shares cancelled (REST: cancelled)"},
    {"", "status", "the order's status code, e.g. \"O\" (as REST)"},
    {"", "can_cancel", "whether the order can be cancelled"},
    {"", "can_change", "whether the order can be changed"},
    {"", "can_change_price_vol", "whether its price and volume can be changed"},
    {"orderDerivativesV1", "enter_id", "who entered the order (REST: entry_id)"},
    {"orderDerivativesV1", "entry_time",
     "when the order was entered, Unix seconds (REST: entry_date and entry_time, texts)"},
    {"orderDerivativesV1", "series_id", "the futures series (REST: symbol)"},
    {"orderDerivativesV1", "side", "\"LONG\" or \"SHORT\" (REST: \"Long\" or \"Short\")"},
    {"orderDerivativesV1", "position", "\"OPEN\" or \"CLOSE\" (REST: \"Open\" or \"Close\")"},
    {"orderDerivativesV1", "price", "price per contract (as REST)"},
    {"orderDerivativesV1", "volume", "number of contracts (REST: qty)"},
    {"orderDerivativesV1", "balance_volume", "contracts still open (REST: balance_qty)"},
    {"orderDerivativesV1", "matched_volume", "contracts matched (REST: match_qty)"},
    {"orderDerivativesV1", "cancelled_volume", "contracts cancelled (REST: cancel_qty)"},
    {"orderDerivativesV1", "valid",
     "the validity's name in capitals, e.g. \"DAY\", \"GTC\" (REST: validity, the broker's "
     "code, e.g. \"Day\")"},
    {"orderDerivativesV1", "until",
     "the end of the order's validity as the broker writes it; \"\" for none"},
    {"orderDerivativesV1", "is_trade_report", "whether the order came from a trade report"},
};

// Also serves for the line above a record's keys when called with an empty key. No row has both
// record and key empty, so a record without such a line gets an empty result from the second pass.
std::string_view EventNoteOf(std::string_view record, std::string_view key) {
  // The outer loop runs over the records, not the rows, so the whole table is searched for the
  // record's own row before a general one is accepted.
  for (std::string_view record_or_any : {record, std::string_view()}) {
    for (const EventNote& note : kEventNotes) {
      if (note.record == record_or_any && note.key == key) return note.text;
    }
  }
  return {};
}

// A key without its trailing digits: "bid_price3" -> "bid_price".
std::string_view Stem(std::string_view key) {
  // The result is a view into `key`, so the string behind it must outlive the result. A key
  // without trailing digits comes back at full length, and WriteEventKeys compares the lengths to
  // tell whether a key is numbered.
  size_t end = key.size();
  while (end > 0 && key[end - 1] >= '0' && key[end - 1] <= '9') --end;
  return key.substr(0, end);
}

// 92: help() of the module indents each function by 8 more, and stays within 100 columns.
constexpr size_t kWidth = 92;

// `text` as lines of at most kWidth columns, the first after `first`, the others after `indent`.
void Wrap(std::string& out, std::string_view first, std::string_view text, size_t indent) {
  // `first` counts towards the width: after "  arg0  " (8 characters) the first line has 84
  // columns left. It must bring its own trailing space, since none is added before the first word.
  std::string line(first);
  bool lineHasWord = false;
  size_t at = 0;
  while (at < text.size()) {
    // Only spaces separate words. A line break inside `text` would stay within a word and be
    // counted as part of the line's length.
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the space before the word: a line of 85 takes a word of 6 (92) but not one of 7
    // (93). Requiring a word on the line first lets a word longer than the width stand whole on
    // its line, where otherwise a line holding nothing but the prefix or indent would be written
    // before it.
    if (lineHasWord && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.assign(indent, ' ');
      lineHasWord = false;
    }
    if (lineHasWord) line += ' ';
    line += word;
    lineHasWord = true;
    // Steps over the space. After the last word `end` is the text's size, so `at` lands one past
    // it and the loop ends.
    at = end + 1;
  }
  // The line being built is still unwritten when the loop ends. For an empty `text` this writes
  // `first` alone, so the output gains a line in every case.
  out += line + "\n";
}

}  // namespace

// A const at namespace scope has internal linkage by default; the extern declaration in doc.h,
// included above, is what lets other sources link to this one and the two below. The TypeError
// sentence restates the checks that Invoke and DefineFunction make in define.h, so a change to
// those checks has to be made here as well.
const char* const kRequestRaises =
    "TypeError: a wrong number or type of arguments, a keyword argument, an int outside 32 bits "
    "(for a float: beyond a C double), a float that is NaN or infinite, a str holding NUL or one "
    "that cannot be UTF-8 (nothing is sent; the text names the argument, never its value). "
    "KeyError: ctx lacks a key. RuntimeError: \"Internal Error: \" and the reason when no usable "
    "answer was had. Nothing was sent when the session is missing (\"Context was not found\", "
    "\"no session: ...\"), the configuration file cannot be read, or the text ends \"; nothing "
    "was sent\" (a name lookup, connection, proxy or TLS failure, a call refused before sending). "
    "When the request was written but its answer lost (the connection closed or reset, an empty "
    "or cut answer, a bound that fired after sending), the text says \"the request went out and "
    "no whole answer came back: it may have reached the broker, and its outcome is unknown\"; "
    "when the broker accepted it but its answer cannot be read, the text says so. For an order's "
    "place, change or cancel or a trade report, both add \"read the account's orders back "
    "before sending it again\": the order may stand. A ctx value that does not convert raises "
    "it too. A refusal by the broker raises nothing: \"success\" is False.";

// A NUL is listed under RuntimeError here but under TypeError for requests, because HoldsNul in
// define.h lets a StreamText through and leaves the refusal to the stream function.
const char* const kSubscribeRaises =
    "TypeError: a wrong number or type of arguments, a keyword argument. RuntimeError: the "
    "subscription was refused (no session, no stream connection, the broker's text when it "
    "refused the stream token: bytes that are not UTF-8 read as U+FFFD) or its symbol or topic "
    "argument "
    "cannot be carried in an MQTT topic (\"+\", \"#\", a control character, ...); a str "
    "argument holding NUL; a ctx without a needed key (the text begins with KeyError). A "
    "subscription the broker refuses later is a failed event, not an exception.";

// "The keys below" relies on ComposeDoc writing the event keys right after the result, so this
// text belongs with a FunctionDoc whose eventKeys are filled.
const char* const kStreamReturns =
    "the subscribe key (str), for unsubscribe() and is_subscribe(). Each event reaches the "
    "callable as one JSON text {\"is_success\": bool, \"data\": {the keys below} or null, "
    "\"message\": \"\" or the failure text (\"Connection lost\", \"mqtt subscribe: subscription "
    "refused by the broker\")}.";

namespace {

// The keys of a stream's events, one line each; numbered keys of one note share a line.
void WriteEventKeys(std::string& out, const std::vector<DataKey>& keys) {
  out += "\n";
  Wrap(out, "",
       "Event \"data\" keys, in order, typed as json.loads() reads them (a whole float reads as "
       "int):",
       2);
  // front() needs at least one key, which ComposeDoc checks before calling. The first key's record
  // stands for the whole list, as EventKeys gives every key of a stream the same one.
  std::string_view aboveKeys = EventNoteOf(keys.front().record, "");
  if (!aboveKeys.empty()) Wrap(out, "  ", aboveKeys, 2);
  // No increment here: the end of the body moves `i` past the whole run that it has written.
  for (size_t i = 0; i < keys.size();) {
    const DataKey& first = keys[i];
    const std::string_view stem = Stem(first.key);
    size_t last = i;
    // Only a numbered key may start a run. Without this test a key "x" followed by "x1" would be
    // merged, since the stem of "x1" is "x".
    if (stem.size() != first.key.size()) {
      // Only neighbours are joined, so bid_price1 to bid_price5 share a line if they follow one
      // another in the list. A different type ends the run because the line prints the first key's
      // type for all of them.
      while (last + 1 < keys.size() && Stem(keys[last + 1].key) == stem &&
             keys[last + 1].type == first.type) {
        ++last;
      }
    }
    std::string text = first.key;
    if (last != i) text += " to " + keys[last].key;
    text += " (" + first.type + ")";
    std::string_view note = EventNoteOf(first.record, stem);
    // For a key whose digits belong to its name, a row under the full key is used when the stem
    // has none. For a key without digits this repeats the same lookup and changes nothing.
    if (note.empty()) note = EventNoteOf(first.record, first.key);
    if (!note.empty()) text += ": " + std::string(note);
    // Continuation lines are indented by 6 against 2 for the key itself, so each key still stands
    // out at the left.
    Wrap(out, "  ", text, 6);
    i = last + 1;
  }
}

}  // namespace

// Positions appear as arg0, arg1 and so on in the order of doc.positions, so that order has to be
// the function's parameter order. With no positions the "Arguments" heading is still written, with
// nothing under it.
std::string ComposeDoc(const std::string& signature, const FunctionDoc& doc) {
  std::string out = signature;
  // Ends the signature's line only if it is still open, so that exactly one blank line follows
  // whether or not the signature brought its own line break.
  if (!out.empty() && out.back() != '\n') out += "\n";
  out += "\n";
  Wrap(out, "", doc.summary, 0);
  out += "\nArguments, by position only:\n";
  for (size_t i = 0; i < doc.positions.size(); ++i) {
    const Position& position = doc.positions[i];
    std::string text = position.name;
    // Left out when `fills` is empty, as it is for functions registered with a plain list of names
    // in define.h.
    if (!position.fills.empty()) text += " (" + position.fills + ")";
    // A note set on the position itself replaces the one from the table; the two are not joined.
    std::string_view note = position.note.empty() ? NoteOf(position.name, position.market)
                                                  : std::string_view(position.note);
    if (!note.empty()) text += ": " + std::string(note);
    // Counted from 0 to match the arg0, arg1 of the signature above, while the errors from
    // define.h count from 1. The prefix is 8 characters wide for one digit ("  arg9  ") and for
    // two ("  arg10 "), equal to the indent of 8, so wrapped notes line up under the name.
    Wrap(out, "  arg" + std::to_string(i) + (i < 10 ? "  " : " "), text, 8);
  }
  out += "\n";
  Wrap(out, "Returns ", doc.returns, 2);
  // The check is required, not cosmetic: WriteEventKeys reads the first element of the list.
  if (!doc.eventKeys.empty()) WriteEventKeys(out, doc.eventKeys);
  out += "\n";
  Wrap(out, "Raises ", doc.raises, 2);
  return out;
}

}  // namespace quillon::python
