#include "history_table.h"
