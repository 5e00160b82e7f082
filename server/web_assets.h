// The page of the editor and its files, built into the executable from web/
// (a generated source: cmake/embed_files.cmake), so that the installed tool
// needs no other file and loads nothing from anywhere else.
#pragma once

#include <cstddef>
#include <string_view>

struct zem_web_asset {
  std::string_view name;  // "index.html", "js/app.js", ...
  std::string_view type;  // its media type
  std::string_view data;
};

// Every file of web/, sorted by name.
const zem_web_asset* zem_web_assets(std::size_t* count);
// The file of that name, or null.
const zem_web_asset* zem_web_asset_named(std::string_view name);
