/* Compiled as C so the public header stays valid C. */
#include "Mappel.h"
