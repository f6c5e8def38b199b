#include "uci.h"
int main() { return 0; }  // STUB
