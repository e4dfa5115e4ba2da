#include "enex/tag_options.h"
