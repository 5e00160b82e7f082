// The run of the tool once its options are read: load, expand, remove, report, write.
#pragma once

#include "skelvo/command_line.h"

// Returns the exit status of the run.
int run_skelvo(const skelvo_options& options);
