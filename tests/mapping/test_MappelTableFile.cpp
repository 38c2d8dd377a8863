#include "MappelTestUtil.h"
