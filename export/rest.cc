// The REST exports, defined from their rows.
#include "access/service/order.h"
#include "export/QuillonInterfacePY.h"
#include "export/frame.h"
#include "export/order_derivatives.h"
#include "export/order_equity.h"

#include "export/rest_exports.inc"
