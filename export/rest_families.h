// Everything the rows of export/rest_exports.inc name: the services and the conversion tables of
// every REST family. A family adds its two headers here.
#pragma once

#include "access/service/account.h"
#include "access/service/market_data.h"
#include "access/service/order.h"
#include "access/service/portfolio.h"
#include "access/service/trade.h"
#include "export/QuillonInterfacePY.h"
#include "export/account.h"
#include "export/frame.h"
#include "export/market_data.h"
#include "export/order_derivatives.h"
#include "export/order_equity.h"
