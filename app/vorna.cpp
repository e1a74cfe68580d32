// The run: placeholder until the main run lands.
#include "vorna.h"

int main(int, char**) { return 1; }
