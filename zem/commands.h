// The subcommands of `zem`. Each takes the words after its own name and
// returns the exit status.
#pragma once

#include <string>
#include <vector>

int zem_draw_main(const std::vector<std::string>& args);
int zem_sim_main(const std::vector<std::string>& args);
int zem_equiv_main(const std::vector<std::string>& args);
int zem_check_main(const std::vector<std::string>& args);
int zem_convert_main(const std::vector<std::string>& args);
int zem_gen_main(const std::vector<std::string>& args);
int zem_edit_main(const std::vector<std::string>& args);
