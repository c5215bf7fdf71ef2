/*
 * Carries out the steps of a REST call that do not depend on its request and answer types.
 * Endpoint::Run calls Prepare first, which finds the session and fills in the address and header
 * fields, then adds parameters or a body and passes the same Prepared to Send. Send picks the
 * queue or the direct connection and turns the outcome into a status with either a body or an
 * error. An error from either step ends the call.
 */
#include "access/repository/rest.h"

#include "access/repository/queue.h"
#include "core/util/env.h"
#include "core/util/stderr_line.h"

namespace quillon::repository::rest_detail {
namespace {

std::vector<connection::KeyValue> HeaderFields(HeaderSet set, const Context& context) {
  std::vector<connection::KeyValue> fields;
  // The queue worker finds this field by its exact name to put in the current token; under another
  // spelling the token taken here would be sent, however long the request had waited.
  fields.push_back({"Authorization", "Bearer " + context.AccessToken});
  if (set == HeaderSet::Full) fields.push_back({"Content-Type", "application/json"});
  fields.push_back({"User-Agent", context.UserAgent});
  return fields;
}

bool IsAccepted(Accepted accepted, int64_t status) {
  if (accepted == Accepted::Any2xx) return status >= 200 && status <= 299;
  return status == 200;
}

}  // namespace

// Scans the format alone, so a "%" inside inserted text such as "%2F" is not taken for a
// placeholder. With base "B" and segments "098" and "12", "%s/v1/%s/accounts/%s" becomes
// "B/v1/098/accounts/12".
std::string FillPath(std::string_view format, std::string_view base,
                     const std::vector<std::string>& segments) {
  std::string out;
  size_t next = 0;  // 0 is the base address, then the segments in order
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out.push_back(format[i]);
      continue;
    }
    ++i;  // the placeholder's letter; PathFormat has checked that it fits
    if (next == 0) {
      out.append(base);
    } else if (next - 1 < segments.size()) {
      out.append(segments[next - 1]);
    }
    ++next;
  }
  return out;
}

Result<Prepared> Prepare(const Shape& shape, config::Configuration& Config,
                         const std::string& channelID, const std::string& daemonType,
                         const std::vector<std::string>& segments) {
  Prepared prepared;
  prepared.keeper = createDaemonInstance(daemonType);
  // A plain pointer into the keeper's connections: the shared keeper stored beside it must stay
  // held until the request is sent.
  prepared.http = &prepared.keeper->GetConnections().GetHTTPConnection();

  auto [context, contextErr] = prepared.keeper->GetContext(channelID);
  if (contextErr) return {Prepared{}, std::move(contextErr)};
  if (!context) return {Prepared{}, Fail("Internal Error")};  // a keeper fault
  if (context->AccessToken.empty()) return {Prepared{}, Fail(kNoSession)};
  prepared.context = std::move(*context);

  // The sandbox broker always gets the test hosts, whatever the configuration file names.
  if (Err err = util::SetConfigurationByEnv(Config, util::IsSandbox(prepared.context.BrokerID))) {
    return {Prepared{}, std::move(err)};
  }

  std::vector<std::string> filled;
  filled.reserve(segments.size() + 1);
  // Only the broker identifier is encoded here: the other segments arrive encoded, and a second
  // pass would turn "%2F" into "%252F".
  filled.push_back(util::EscapePathSegment(prepared.context.BrokerID));
  filled.insert(filled.end(), segments.begin(), segments.end());
  // Chosen only after the configuration call above has filled in the addresses.
  const std::string& base =
      shape.base == BaseAddress::Market ? Config.MarketURL : Config.QuillonURL;

  prepared.option.URL = FillPath(shape.format, base, filled);
  prepared.option.RequestType = shape.method;
  prepared.option.Headers = HeaderFields(shape.headers, prepared.context);
  return {std::move(prepared), std::nullopt};
}

Exchange Send(const Shape& shape, Prepared& prepared, const std::string& channelID,
              const std::string& daemonType, std::optional<std::string_view> body) {
  auto [response, err] =
      prepared.context.IsEnableQueue
          ? CollectorQueue(channelID, daemonType, shape.securitiesType, body, prepared.option)
          : prepared.http->SendRequest(body, prepared.option);
  if (err) {
    // A GET changes no orders, so its error stays as it is; so does one that cannot have reached
    // the broker.
    if (ChangesOrders(shape.method) && connection::MayHaveReachedPeer(*err)) {
      *err += kReadOrdersBack;
    }
    return {constant::DefaultStatusCode, "", std::move(err)};
  }
  if (!response) return {constant::DefaultStatusCode, "", Fail("Internal Error")};

  const int64_t status = response->StatusCode;
  // A refusal reaches the caller as the broker's body, byte for byte, also when it is empty.
  if (!IsAccepted(shape.accepted, status)) return {status, "", std::move(response->Body)};
  return {status, std::move(response->Body), std::nullopt};
}

void ReportUnreadableAnswer(const std::string& error) { util::WriteStandardErrorLine(error); }

}  // namespace quillon::repository::rest_detail
