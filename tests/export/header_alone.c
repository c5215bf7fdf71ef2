/* The installed header, included first and alone, must compile as C99 and as C++. */
#include "QuillonInterfacePY.h"

int main(void) { return 0; }
