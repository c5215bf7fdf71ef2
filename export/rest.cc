// The REST exports, defined from their rows.
#include "access/service/market_data.h"
#include "access/service/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"
#include "export/market_data.h"
#include "export/order_equity.h"

#include "export/rest_exports.inc"
