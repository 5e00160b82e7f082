// zem sim: not built yet.
#include "zem/commands.h"
#include "zem/zem_common.h"

int zem_sim_main(const std::vector<std::string>&) {
  zem_message("sim", "not available in this build");
  return kZemCannot;
}
