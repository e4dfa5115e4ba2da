#include "enex/note.h"
