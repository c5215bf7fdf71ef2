// The REST exports, defined from their rows.
#include "export/rest_families.h"

#include "export/rest_exports.inc"
