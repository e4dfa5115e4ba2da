#include "enex/xml.h"
