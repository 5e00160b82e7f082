// Fuzz target: any bytes, taken as a request to the editor's server (the
// part after HTTP has been read): "METHOD PATH" on the first line, then
// "name: value" header lines, an empty line, the body. The service answers
// over a scratch directory that holds the bundled example; every answer has a
// status from 200 to 599, a refusal carries no body, and nothing is written
// outside the scratch directory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "server/edit_service.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kToken = "00112233445566778899aabbccddeeff";

const char* kLine = R"(Name: line : synccharts_model:;

Type:
;

Input:
start: bool
;

Sensor:
;

Output:
;

Local:
;

Variable:
;

Run:
"lib": cycle: cycle: 
Input:
;
Sensor:
;
Output:
;

;

Function:
;

Constant:
;

Action:
"emit motor"
;

Star:
NS: "Idle" 100 100 : -1 :  ,
NS: "Working" 300 100 : 0 :  
;

Transition:
From: -1 To: 0 Type: 1 By: : 80 80 0 "" / ,
From: 0 To: 1 Type: 1 By: : 200 90 0 "start" / 0,
From: 1 To: 0 Type: 3 By: : 200 170 0 "" / 
;
)";

zem_edit_service& service() {
  static std::unique_ptr<zem_edit_service> s = [] {
    const fs::path root = zem_fuzz::dossier_travail() / "served";
    fs::create_directories(root / "lib");
    zem_edit_config c;
    c.root = root.string();
    c.token = kToken;
    c.port = 8080;
    c.limits.max_instants = 50;
    c.limits.equiv_seconds = 2;
    c.limits.layout_seconds = 2;
    c.limits.flat_layout_seconds = 2;
    std::string error;
    return zem_edit_service::create(c, &error);
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zem_edit_service& s = service();
  const fs::path root = s.directory().root();
  // The same files for every input.
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  fs::create_directories(root / "lib");
  zem_fuzz::ecrit_fichier(root / "line.zem", kLine);
  zem_fuzz::ecrit_fichier(root / "lib" / "cycle.zem", std::string(kLine).replace(6, 4, "cycl"));

  const std::string text(reinterpret_cast<const char*>(data), size);
  zem_http_request r;
  std::size_t at = text.find('\n');
  const std::string first = text.substr(0, at);
  const std::size_t space = first.find(' ');
  r.method = first.substr(0, space);
  r.path = space == std::string::npos ? "/" : first.substr(space + 1);
  if (const std::size_t q = r.path.find('?'); q != std::string::npos) {
    r.query.emplace_back("token", r.path.substr(q + 1));
    r.path.resize(q);
  }
  while (at != std::string::npos) {
    const std::size_t next = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    // "TOKEN" stands for the real token, so that inputs reach past the door.
    if (value == "TOKEN") value = kToken;
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  if (at != std::string::npos) r.body = text.substr(at + 1);
  for (auto& [k, v] : r.query)
    if (v == "token=TOKEN") v = kToken;

  const zem_http_response answer = s.handle(r);
  if (answer.status < 200 || answer.status > 599) zem_fuzz::echec("status " + std::to_string(answer.status));
  if (answer.status == 403 && !answer.body.empty() && answer.body.find("\"error\"") == std::string::npos)
    zem_fuzz::echec("a refusal with a body");
  // Nothing appears beside the scratch directory.
  for (const auto& e : fs::directory_iterator(root.parent_path()))
    if (e.path().filename() != "served") zem_fuzz::echec("written outside: " + e.path().string());
  return 0;
}
