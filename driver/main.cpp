/*
 * Reads the options, then runs the tool unless reading them returned a non-negative exit status.
 */
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_flow.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  zem_options options;
  const int status = lire_options(args, options);
  if (status >= 0) return status;
  return run_skelvo(options);
}
