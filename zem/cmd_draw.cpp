// zem draw: not built yet.
#include "zem/commands.h"
#include "zem/zem_common.h"

int zem_draw_main(const std::vector<std::string>&) {
  zem_message("draw", "not available in this build");
  return kZemCannot;
}
