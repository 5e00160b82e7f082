// An automaton as plain text, for printing and for comparing two versions
// line by line: its declarations, then its states and its transitions in
// columns.
#pragma once

#include <string>

#include "layout/scene.h"

// Appends the listing of `scene` (which needs no layout). Texts of the file
// are written as they are, but bytes that are not UTF-8 and control
// characters become U+FFFD, so that every line stays one line.
void draw_write_text(const draw_scene& scene, std::string& out);
