/*
 * Exports two C entry points with empty bodies, so calling either changes nothing.
 */
#include "export/QuillonInterfacePY.h"

extern "C" {

void StartManager(void) {}
void StopManager(void) {}

}  // extern "C"
