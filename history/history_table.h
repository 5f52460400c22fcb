// The download history table: building it and filling it from the history list.
#pragma once
