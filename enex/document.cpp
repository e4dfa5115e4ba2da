#include "enex/document.h"
