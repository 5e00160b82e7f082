// The run of the tool once its options are read: load, expand, remove, report, write.
#pragma once

#include "driver/command_line.h"

// Returns the exit status of the run.
int run_skelvo(const zem_options& options);
