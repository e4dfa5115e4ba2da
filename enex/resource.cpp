#include "enex/resource.h"
