// The HTML report: one self-contained page with several pictures, each with
// its counts, and a script that highlights what the pointer is over.
#pragma once

#include <string>
#include <vector>

#include "flatten/provenance.h"
#include "layout/scene.h"
#include "reader/zem_hierarchy.h"

struct draw_report_section {
  std::string heading;  // e.g. "top automaton", "runs", "flattened"
  std::string note;     // a line under the heading (may be empty)
  draw_scene scene;     // laid out
};

std::string draw_write_html(const std::string& title, const std::vector<draw_report_section>& sections);
