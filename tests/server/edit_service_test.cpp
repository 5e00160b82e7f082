// The editor's local API, called directly: who is admitted, which files are
// served, saving without losing anything, and the same answers as the tools.
#include "server/edit_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/zem_run.h"

namespace fs = std::filesystem;
using zem_fixture::slurp;

namespace {

// The port the service is configured with; request() and the admission cases build their Host
// headers from it, so the service's host check and these headers must name the same port.
constexpr int kPort = 4321;
// The one token the service is given in SetUp; requests carrying exactly this value are admitted,
// while a copy with its first character changed or with one character dropped is refused in the
// admission cases.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// Each test gets a fresh directory holding a "served" subdirectory filled with the example
// automata, and a service rooted there; tests call handle() directly with built requests, so no
// socket or real browser is involved.
class EditService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the fixture and the running test, and TearDown removes it
    // whole.
    dir_ = zem_fixture::fresh_dir("EditService", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The service is rooted at the served subdirectory rather than at dir_, which leaves room
    // beside the root for the "outside" files and links that later tests create and that must stay
    // unreachable.
    root_ = dir_ / "served";
    fs::create_directories(root_);
    // The example automata copied here (line.zem, press.zem, lib/cycle.zem and the abro and abcro
    // files) are what the tests load, simulate and compare; the listing expected in
    // ServesOnlyAutomatonFilesInsideItsDirectory shows the full set after its saves.
    zem_fixture::copy_example(root_);
    zem_edit_config c;
    c.root = root_.string();
    c.token = kToken;
    c.port = kPort;
    std::string error;
    // create signals failure with an empty pointer and a message in error; the fatal ASSERT in
    // SetUp keeps the test body from running against a missing service.
    service_ = zem_edit_service::create(c, &error);
    ASSERT_TRUE(service_) << error;
  }
  // Removes everything the test made, including the outside directory, links and files written
  // beside the root.
  void TearDown() override { fs::remove_all(dir_); }

  static zem_http_request request(const std::string& method, const std::string& path, const std::string& body = {}) {
    zem_http_request r;
    r.method = method;
    r.path = path;
    r.body = body;
    // For a GET the token header is the last one, which lets a test drop it with pop_back; for a
    // POST the content type is appended after it, so pop_back would remove that instead.
    r.headers = {{"Host", "127.0.0.1:" + std::to_string(kPort)}, {"X-Zem-Token", kToken}};
    if (method == "POST") r.headers.emplace_back("Content-Type", "application/json");
    return r;
  }

  // Sends the JSON body as text to /api/<path>, so post("load", ...) becomes POST /api/load; the
  // response comes back whatever its status, so tests can check refusals as well as answers.
  zem_http_response post(const std::string& path, const zem_json& body) {
    return service_->handle(request("POST", "/api/" + path, zem_json_text(body)));
  }
  static zem_json json_of(const zem_http_response& r) { return zem_json::parse(r.body); }

  // dir_ holds everything one test creates; root_ is the served directory inside it.
  fs::path dir_, root_;
  std::unique_ptr<zem_edit_service> service_;
};

// Each attempt is a GET built from scratch rather than through request(), so the headers and query
// are exactly those the case lists, with nothing added.
TEST_F(EditService, AdmitsOnlyRequestsFromItsOwnPageWithTheToken) {
  struct attempt {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> query;
    std::string path;
    int status;
  };
  const std::string port = std::to_string(kPort);
  const std::string host = "127.0.0.1:" + port;
  // Header names match whatever their case, and LOCALHOST counts as the loopback host; the page
  // and its static files take the token only from the query and the API only from the header, and
  // a token in both places is refused; a repeated Host, an Origin other than the exact http origin
  // of this host and port, a null Origin and a cross-site Sec-Fetch-Site are all refused.
  const std::vector<attempt> attempts = {
      {"the API with the token", {{"Host", host}, {"X-Zem-Token", kToken}}, {}, "/api/files", 200},
      {"by the name of the loopback", {{"host", "LOCALHOST:" + port}, {"x-zem-token", kToken}}, {}, "/api/files", 200},
      {"its own origin", {{"Host", host}, {"Origin", "http://127.0.0.1:" + port}, {"X-Zem-Token", kToken}}, {}, "/api/files", 200},
      {"the page with the token in the query", {{"Host", host}}, {{"token", kToken}}, "/", 200},
      {"a file of the page", {{"Host", host}}, {{"token", kToken}}, "/static/js/app.js", 200},
      {"no token", {{"Host", host}}, {}, "/api/files", 403},
      {"no token for the page", {{"Host", host}}, {}, "/", 403},
      {"a wrong token", {{"Host", host}, {"X-Zem-Token", std::string(kToken).replace(0, 1, "f")}}, {}, "/api/files", 403},
      {"a token one character short", {{"Host", host}, {"X-Zem-Token", std::string(kToken).substr(1)}}, {}, "/api/files", 403},
      {"the token in the query for the API", {{"Host", host}}, {{"token", kToken}}, "/api/files", 403},
      {"two tokens", {{"Host", host}, {"X-Zem-Token", kToken}}, {{"token", kToken}}, "/", 403},
      {"another host", {{"Host", "evil.example:" + port}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"another port", {{"Host", "127.0.0.1:1"}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"no host", {{"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"two hosts", {{"Host", host}, {"Host", host}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"another origin", {{"Host", host}, {"Origin", "http://evil.example"}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"a null origin", {{"Host", host}, {"Origin", "null"}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"https origin", {{"Host", host}, {"Origin", "https://127.0.0.1:" + port}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
      {"a cross-site fetch", {{"Host", host}, {"Sec-Fetch-Site", "cross-site"}, {"X-Zem-Token", kToken}}, {}, "/api/files", 403},
  };
  // Every case is tried even after one fails, and the failure message names the case by its
  // description.
  for (const attempt& a : attempts) {
    zem_http_request r;
    r.method = "GET";
    r.path = a.path;
    r.headers = a.headers;
    r.query = a.query;
    const zem_http_response answer = service_->handle(r);
    EXPECT_EQ(answer.status, a.status) << a.what;
    // A refusal carries no body at all; only the 403 cases are checked for this.
    if (a.status == 403) {
      EXPECT_TRUE(answer.body.empty()) << a.what;
    }
    // Every answer forbids scripts and frames from elsewhere.
    bool csp = false;
    // The policy header is checked on every answer, refused ones included; the header name is
    // compared exactly, and the policy need only contain default-src 'none', not equal it.
    for (const auto& [k, v] : answer.headers) csp = csp || (k == "Content-Security-Policy" && v.find("default-src 'none'") != std::string::npos);
    EXPECT_TRUE(csp) << a.what;
  }
}

TEST_F(EditService, ThePageCarriesItsTokenAndNothingFromElsewhere) {
  zem_http_request r = request("GET", "/");
  // Drops the X-Zem-Token header, the last one for a GET, so the page is asked for with the query
  // token alone; sending both is refused, as the "two tokens" case shows.
  r.headers.pop_back();
  r.query = {{"token", kToken}};
  const zem_http_response page = service_->handle(r);
  ASSERT_EQ(page.status, 200);
  // The page must carry the token as a content="..." attribute value with no __ZEM_TOKEN__
  // placeholder left over, and must contain no absolute http or https address, so nothing it names
  // points at another host.
  EXPECT_NE(page.body.find(std::string("content=\"") + kToken + "\""), std::string::npos);
  EXPECT_EQ(page.body.find("__ZEM_TOKEN__"), std::string::npos);
  EXPECT_EQ(page.body.find("http://"), std::string::npos);
  EXPECT_EQ(page.body.find("https://"), std::string::npos);
}

TEST_F(EditService, ServesOnlyAutomatonFilesInsideItsDirectory) {
  fs::create_directories(dir_ / "outside");
  // A real automaton outside the root, so a refusal to load it can only come from where it lies,
  // not from what it holds.
  std::ofstream(dir_ / "outside" / "secret.zem") << slurp(root_ / "line.zem");
  // Four links: link_out to the outside file, dir_out to the outside directory, link_in to a file
  // inside the root, and dangling to a file that does not exist.
  fs::create_symlink(dir_ / "outside" / "secret.zem", root_ / "link_out.zem");
  fs::create_directory_symlink(dir_ / "outside", root_ / "dir_out");
  fs::create_symlink(root_ / "line.zem", root_ / "link_in.zem");
  fs::create_symlink(root_ / "nowhere.zem", root_ / "dangling.zem");
  std::ofstream(root_ / "notes.txt") << "not an automaton";
  fs::create_directory(root_ / "folder.zem");
  // Each case gives the path as sent and the status expected for a load and for a save at that
  // path.
  struct asked {
    std::string path;
    int load;  // status of a load
    int save;  // status of a save of the example there (with overwrite)
  };
  // Relative paths, a leading "./" and links that stay inside the root are served; "..", absolute
  // paths and links that lead out are refused with 403 for both load and save; a new file loads as
  // 404 but can be saved, even in a new subdirectory; a dangling link loads as 404 but cannot be
  // saved; non-.zem files, the empty path and a path with a NUL byte get 403, and a directory
  // named .zem gets 400.
  const std::vector<asked> cases = {
      {"line.zem", 200, 200},
      {"lib/cycle.zem", 200, 200},
      {"./line.zem", 200, 200},
      {"link_in.zem", 200, 200},
      {"new.zem", 404, 200},
      {"../outside/secret.zem", 403, 403},
      {"lib/../../outside/secret.zem", 403, 403},
      {(dir_ / "outside" / "secret.zem").string(), 403, 403},
      {"link_out.zem", 403, 403},
      {"dir_out/secret.zem", 403, 403},
      {"dangling.zem", 404, 403},
      {"notes.txt", 403, 403},
      {"folder.zem", 400, 400},
      {"missing/x.zem", 404, 200},
      {"dir_out/deeper/x.zem", 404, 403},
      {"", 403, 403},
      {std::string("li\0ne.zem", 9), 403, 403},
  };
  // One loaded document is saved at every path; overwrite true removes the existing-file conflict,
  // so each save status reflects only where the path leads.
  const zem_json doc = json_of(post("load", {{"path", "line.zem"}}))["document"];
  // Cases run in order and share one directory, so each save leaves its mark: new.zem and
  // missing/x.zem exist afterwards and appear in the listing below.
  for (const asked& c : cases) {
    EXPECT_EQ(post("load", {{"path", c.path}}).status, c.load) << c.path;
    EXPECT_EQ(post("save", {{"path", c.path}, {"document", doc}, {"overwrite", true}}).status, c.save) << c.path;
  }
  // Nothing was written outside, and the link inside stays a link.
  EXPECT_EQ(slurp(dir_ / "outside" / "secret.zem"), slurp(root_ / "line.zem"));
  // The successful save through link_in.zem left it a symbolic link rather than replacing it with
  // a plain file.
  EXPECT_TRUE(fs::is_symlink(root_ / "link_in.zem"));
  // The listing holds only .zem files under the root, subdirectories included, in byte order
  // ("line.zem" before "link_in.zem" because 'e' sorts before 'k'); links that lead out, the
  // dangling link, notes.txt and the folder named folder.zem are absent.
  const zem_json files = json_of(service_->handle(request("GET", "/api/files")));
  EXPECT_EQ(files["files"],
            zem_json::array({"abcro.zem", "abcro_body.zem", "abcro_body_all.zem",
                             "abcro_body_all_WaitA.zem", "abcro_body_all_WaitB.zem",
                             "abcro_body_all_WaitC.zem", "abro.zem", "abro_body.zem",
                             "abro_body_both.zem", "abro_body_both_WaitA.zem",
                             "abro_body_both_WaitB.zem", "lib/cycle.zem", "line.zem", "link_in.zem",
                             "missing/x.zem", "new.zem", "press.zem"}));
  // The refused save under dir_out created no "deeper" directory on the far side of the link.
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "deeper"));
}

TEST_F(EditService, RefusesRunFilesOutsideItsDirectory) {
  fs::create_directories(dir_ / "outside");
  fs::copy(root_ / "lib" / "cycle.zem", dir_ / "outside" / "cycle.zem");
  zem_json doc = json_of(post("load", {{"path", "line.zem"}}))["document"];
  // The first run's path "../outside" leads out of the root to where a copy of cycle.zem sits, so
  // the refusal comes from the location rather than from a missing file.
  doc["runs"][0]["path"] = "../outside";
  // Every endpoint that follows runs refuses the edited document with 403 and names the reason;
  // the document sent is what gets examined, not line.zem on disk.
  for (const char* what : {"simulate", "check", "flatten", "equiv", "picture"}) {
    const zem_http_response r = post(what, {{"path", "line.zem"}, {"document", doc}});
    EXPECT_EQ(r.status, 403) << what;
    EXPECT_NE(r.body.find("outside the served directory"), std::string::npos) << what;
  }
}

TEST_F(EditService, SavesWhatItLoadedByteForByte) {
  const std::string before = slurp(root_ / "press.zem");
  const zem_json loaded = json_of(post("load", {{"path", "press.zem"}}));
  // Saving the loaded document with the stamp from the load raises no conflict, and the file comes
  // back with exactly the bytes it had, so a load and save with no edit change nothing.
  const zem_http_response saved = post("save", {{"path", "press.zem"}, {"document", loaded["document"]}, {"stamp", loaded["stamp"]}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(slurp(root_ / "press.zem"), before);
}

TEST_F(EditService, NeverOverwritesAFileChangedSinceItWasRead) {
  const zem_json loaded = json_of(post("load", {{"path", "line.zem"}}));
  zem_json doc = loaded["document"];
  doc["states"][0]["name"] = "Resting";
  // Someone else changes the file.
  const std::string theirs = slurp(root_ / "line.zem") + "\n";
  std::ofstream(root_ / "line.zem", std::ios::binary) << theirs;
  zem_http_response r = post("save", {{"path", "line.zem"}, {"document", doc}, {"stamp", loaded["stamp"]}});
  ASSERT_EQ(r.status, 409);
  zem_json facts = json_of(r);
  // The conflict answer names its kind, echoes the stamp that was sent as "yours", and reports the
  // file now on disk, here with the new size; the other writer's bytes stay in place.
  EXPECT_EQ(facts["conflict"], "changed");
  EXPECT_EQ(facts["yours"], loaded["stamp"]);
  EXPECT_EQ(facts["disk"]["size"], theirs.size());
  EXPECT_EQ(slurp(root_ / "line.zem"), theirs);
  // The person chooses to overwrite.
  r = post("save", {{"path", "line.zem"}, {"document", doc}, {"stamp", loaded["stamp"]}, {"overwrite", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(slurp(root_ / "line.zem").find("\"Resting\""), std::string::npos);
  // A new file over an existing one, and a file removed since it was read.
  r = post("save", {{"path", "press.zem"}, {"document", doc}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(json_of(r)["conflict"], "exists");
  const zem_json stamp = json_of(r)["disk"];
  fs::remove(root_ / "press.zem");
  // Once the file is gone, a stamp for it gives the "removed" conflict, and the save does not
  // create the file again.
  r = post("save", {{"path", "press.zem"}, {"document", doc}, {"stamp", stamp}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(json_of(r)["conflict"], "removed");
  EXPECT_FALSE(fs::exists(root_ / "press.zem"));
}

TEST_F(EditService, KeepsTheOldFileWholeWhenASaveCannotBeDone) {
  const std::string before = slurp(root_ / "line.zem");
  // The file is narrowed to owner read and write, so the final check can tell the saved file kept
  // these exact bits.
  fs::permissions(root_ / "line.zem", fs::perms::owner_read | fs::perms::owner_write);
  const zem_json loaded = json_of(post("load", {{"path", "line.zem"}}));
  zem_json doc = loaded["document"];
  // A text the format cannot hold: refused before anything is written.
  doc["states"][0]["name"] = "say \"hi\"";
  zem_http_response r = post("save", {{"path", "line.zem"}, {"document", doc}, {"stamp", loaded["stamp"]}});
  EXPECT_EQ(r.status, 422);
  EXPECT_NE(r.body.find("not saved"), std::string::npos);
  EXPECT_EQ(slurp(root_ / "line.zem"), before);
  // A save that works keeps the file's permissions.
  doc["states"][0]["name"] = "Rest";
  // The stamp from the load is still valid, because the refused save wrote nothing.
  r = post("save", {{"path", "line.zem"}, {"document", doc}, {"stamp", loaded["stamp"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Masking with perms::all compares only the permission bits, leaving out any other status bits.
  EXPECT_EQ(fs::status(root_ / "line.zem").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EditService, AFileThatDoesNotLoadOpensReadOnlyWithWhereItStopped) {
  // The test expects a diagnostic on the sixth line of this text, "start: bool,,", at a column
  // above zero.
  std::ofstream(root_ / "broken.zem") << "Name: broken : synccharts_model:;\n\nType:\n;\nInput:\nstart: bool,,\n;\n";
  const zem_http_response r = post("load", {{"path", "broken.zem"}});
  // A file that does not parse still loads with 200: no document, read_only set, the raw text, and
  // diagnostics saying where reading stopped.
  ASSERT_EQ(r.status, 200);
  const zem_json j = json_of(r);
  EXPECT_TRUE(j["document"].is_null());
  EXPECT_TRUE(j["read_only"].get<bool>());
  EXPECT_EQ(j["text"], slurp(root_ / "broken.zem"));
  bool located = false;
  // value with a default of 0 means a diagnostic with no line or column can never count as
  // located.
  for (const zem_json& d : j["diagnostics"]) located = located || (d.value("line", 0) == 6 && d.value("column", 0) > 0);
  EXPECT_TRUE(located) << j["diagnostics"].dump();
}

TEST_F(EditService, ConditionsAreReadAsTheSimulatorReadsThem) {
  // A readable condition comes back with the signal names it reads.
  zem_json j = json_of(post("condition", {{"text", "a and (b or not c)"}}));
  EXPECT_TRUE(j["readable"].get<bool>());
  EXPECT_EQ(j["names"], zem_json::array({"a", "b", "c"}));
  j = json_of(post("condition", {{"text", "a and or b"}}));
  // An unreadable condition reports the token the reader stopped at and a position; with no
  // declarations sent, no "undeclared" key appears at all.
  EXPECT_FALSE(j["readable"].get<bool>());
  EXPECT_EQ(j["position"], 7);
  EXPECT_EQ(j["token"], "or");
  EXPECT_FALSE(j.contains("undeclared"));
}

// With what the document declares, the names a condition reads and nothing
// declares, in zem check's words; a malformed declaration is refused.
TEST_F(EditService, ConditionsNameWhatNothingDeclares) {
  // The declarations the page sends: signal names grouped as inputs and outputs.
  const zem_json declared = zem_json::parse(R"({"inputs": ["fault", "start"], "outputs": ["lamp"]})");
  // fualt is read but declared nowhere and is close to fault, so it gets a suggestion; lamp is
  // declared only as an output, so it is flagged with output true; other is like no declared name
  // and gets no suggestion; start is declared and so left out, giving three entries in the order
  // the condition reads them.
  zem_json j = json_of(post("condition", {{"text", "fualt or lamp or start or other"}, {"declared", declared}}));
  ASSERT_EQ(j["undeclared"].size(), 3u) << j.dump();
  EXPECT_EQ(j["undeclared"][0], zem_json::parse(R"({"name": "fualt", "output": false,
      "message": "fualt: no input declares it; did you mean fault?", "suggestion": "fault"})"));
  EXPECT_TRUE(j["undeclared"][1]["output"].get<bool>());
  EXPECT_FALSE(j["undeclared"][2].contains("suggestion"));
  j = json_of(post("condition", {{"text", "start"}, {"declared", declared}}));
  // With declarations sent, a condition that reads only declared names gets an empty list rather
  // than no key.
  EXPECT_EQ(j["undeclared"], zem_json::array());
  // declared must be an object whose inputs and outputs are arrays of strings; an array, a string,
  // a number or a null in its place each gives 400.
  for (const char* bad : {R"([])", R"({"inputs": "fault"})", R"({"inputs": [1]})", R"({"outputs": [null]})"})
    EXPECT_EQ(post("condition", {{"text", "a"}, {"declared", zem_json::parse(bad)}}).status, 400) << bad;
}

TEST_F(EditService, SimulatesAsZemSimDoes) {
  // Three instants give four steps, and the loop below matches step n with the n-th JSON line of
  // zem sim.
  const zem_json j = json_of(post("simulate", {{"path", "line.zem"}, {"instants", zem_json::parse(R"([["start"], ["full"], ["hot"]])")}}));
  ASSERT_EQ(j["steps"].size(), 4u);
  EXPECT_EQ(j["steps"][1]["choices"][0]["configuration"], zem_json::array({"Working", "Fill"}));
  // Each entry of places is a pair of numbers, one per name in the configuration; the automata
  // list names lib/cycle.zem second.
  EXPECT_EQ(j["steps"][1]["choices"][0]["places"], zem_json::parse("[[0, 1], [1, 0]]"));
  EXPECT_EQ(j["automata"][1]["path"], "lib/cycle.zem");
  // The same instants as a file, one per line, for zem sim's --inputs.
  std::ofstream(root_ / "instants.txt") << "start\nfull\nhot\n";
  const zem_fixture::run_result sim = zem_fixture::run_zem(root_, "sim --json --inputs instants.txt line.zem");
  std::istringstream lines(sim.out);
  std::string line;
  // Only the first choice of each step is compared, against the outputs and configuration zem sim
  // prints on the same line.
  for (std::size_t n = 0; std::getline(lines, line); ++n) {
    const zem_json cli = zem_json::parse(line);
    const zem_json& step = j["steps"][n];
    EXPECT_EQ(step["choices"][0]["outputs"], cli["outputs"]) << n;
    EXPECT_EQ(step["choices"][0]["configuration"], cli["configuration"]) << n;
  }
  // The same machine again (asked twice), and an edited document.
  EXPECT_EQ(json_of(post("simulate", {{"path", "line.zem"}, {"instants", zem_json::parse(R"([["start"], ["full"], ["hot"]])")}})), j);
  zem_json doc = json_of(post("load", {{"path", "line.zem"}}))["document"];
  // With a document sent, that edited document is simulated, not the file: once transition 1 waits
  // for go, the start instant leaves the automaton in Idle and go then moves it to Working and
  // Fill.
  doc["transitions"][1]["condition"] = "go";
  const zem_json edited = json_of(post("simulate", {{"path", "line.zem"}, {"document", doc}, {"instants", zem_json::parse(R"([["start"], ["go"]])")}}));
  EXPECT_EQ(edited["steps"][1]["choices"][0]["configuration"], zem_json::array({"Idle"}));
  EXPECT_EQ(edited["steps"][2]["choices"][0]["configuration"], zem_json::array({"Working", "Fill"}));
}

// The picture of a parallel automaton is zem draw's: its regions framed
// where zem draw frames them, each holding the picture of what it runs and
// naming the automaton of the hierarchy that is (a simulation's places name
// it too); a run state of a parallel automaton names its regions; entry
// actions are written with their state.
TEST_F(EditService, DrawsAParallelAutomatonAsZemDrawLaysItOut) {
  // The picture comes from abro_body_both.zem, a parallel automaton with two regions.
  const zem_http_response r = post("picture", {{"path", "abro_body_both.zem"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const zem_json j = json_of(r);
  EXPECT_EQ(j["model"], 1);
  const zem_json& regions = j["scene"]["regions"];
  ASSERT_EQ(regions.size(), 2u);
  // "-o -" makes zem draw write the SVG to standard output, which is searched below.
  const zem_fixture::run_result svg = zem_fixture::run_zem(root_, "draw -o - --format svg abro_body_both.zem");
  ASSERT_EQ(svg.status, 0) << svg.err;
  for (std::size_t k = 0; k < 2; ++k) {
    const zem_json& region = regions[k];
    EXPECT_EQ(region["name"], k == 0 ? "WaitA" : "WaitB");
    // Each region's automaton index points at the entry of automata whose module is the region's
    // own name.
    EXPECT_EQ(j["automata"][region["automaton"].get<std::size_t>()]["module"], region["name"]);
    std::vector<std::string> inside;
    for (const zem_json& s : region["scene"]["states"]) inside.push_back(s["label"]);
    EXPECT_EQ(inside, (std::vector<std::string>{"Wait", "Done"}));
    // Where zem draw writes the region's name.
    std::ostringstream head;
    // The text element is rebuilt from the region's coordinates; the search works only if
    // ostream's default formatting of these doubles prints them as zem draw does.
    head << "<text class=\"head\" x=\"" << region["lines"][0]["x"].get<double>() << "\" y=\""
         << region["lines"][0]["y"].get<double>() << "\">" << region["name"].get<std::string>() << "</text>";
    EXPECT_NE(svg.out.find(head.str()), std::string::npos) << head.str();
  }
  // Side by side: region 0 ends where region 1 begins, and region 0 lies to the left.
  EXPECT_LT(regions[0]["x1"].get<double>(), regions[1]["x1"].get<double>());
  EXPECT_EQ(regions[0]["x1"], regions[1]["x0"]);  // side by side

  // As edited (a region renamed, not saved), and the body that runs it.
  zem_json doc = json_of(post("load", {{"path", "abro_body_both.zem"}}))["document"];
  // Renaming states[1] without saving shows in the picture of the edited document, as the name of
  // region 1.
  doc["states"][1]["name"] = "Second";
  const zem_json edited = json_of(post("picture", {{"path", "abro_body_both.zem"}, {"document", doc}}));
  EXPECT_EQ(edited["scene"]["regions"][1]["name"], "Second");
  const zem_json body = json_of(post("picture", {{"path", "abro_body.zem"}}));
  EXPECT_FALSE(body["scene"].contains("regions"));
  // In abro_body.zem the run state lists its regions by name, and its scene has no regions of its
  // own.
  EXPECT_EQ(body["scene"]["states"][0]["regions"], zem_json::array({"WaitA", "WaitB"}));
  const zem_json press = json_of(post("picture", {{"path", "press.zem"}}));
  bool entry = false;
  for (const zem_json& s : press["scene"]["states"])
    entry = entry || (s["name"] == "Working" && s.value("entry", "") == "entry / emit lamp");
  EXPECT_TRUE(entry) << press["scene"]["states"].dump();
}

// Parallel automata and local signals: each instant's configuration (the
// regions as a list), its text and its local signals are zem sim's; a
// causality error stops the run with zem sim's words.
TEST_F(EditService, SimulatesRegionsAndLocalSignalsAsZemSimDoes) {
  // The README's relay, and a paradox: a region that emits S exactly when
  // S is absent, beside one that reads it.
  std::ofstream(root_ / "relay.zt") << "automaton relay\ninput part, done\nlocal ready\n"
                                       "state cell runs automaton cell model par_automata {\n"
                                       "  state eye runs automaton eye {\n    state idle\n    state seen\n"
                                       "    initial -> idle\n    idle -> seen when part do \"emit ready\"\n"
                                       "    seen -> idle when done\n  }\n"
                                       "  state arm runs automaton arm {\n    state rest\n    state moving\n"
                                       "    initial -> rest\n    rest -> moving when ready do \"emit grab\"\n"
                                       "    moving -> rest when done\n  }\n}\ninitial -> cell\n";
  // The paradox: the left region emits S exactly when go holds and S is absent, while the right
  // region reads S.
  std::ofstream(root_ / "paradox.zt") << "automaton paradox\ninput go\nlocal S\n"
                                         "state both runs automaton both model par_automata {\n"
                                         "  state left runs automaton left {\n    state a\n    state b\n"
                                         "    initial -> a\n    a -> b when go and not S do \"emit S\"\n  }\n"
                                         "  state right runs automaton right {\n    state c\n    state d\n"
                                         "    initial -> c\n    c -> d when S\n  }\n}\ninitial -> both\n";
  // Both texts are converted with zem convert into .zem files before the service and zem sim read
  // them.
  for (const char* name : {"relay", "paradox"})
    ASSERT_EQ(zem_fixture::run_zem(root_, std::string("convert -o ") + name + ".zem " + name + ".zt").status, 0);
  struct sim_case {
    const char* file;
    const char* instants;
    bool locals;
  };
  // abro has no local signals; the relay and the paradox each declare one.
  for (const sim_case& c : {sim_case{"abro.zem", R"([["A"], ["B"], ["R"], ["A", "B"]])", false},
                            sim_case{"relay.zem", R"([["part"], [], ["done"], ["part", "done"]])", true},
                            sim_case{"paradox.zem", R"([[], ["go"], ["go"]])", true}}) {
    const zem_json instants = zem_json::parse(c.instants);
    const zem_json j = json_of(post("simulate", {{"path", c.file}, {"instants", instants}}));
    EXPECT_EQ(j["has_locals"], c.locals) << c.file;
    // instants.txt is rewritten for each case; closing the stream before zem runs flushes the new
    // contents.
    std::ofstream list(root_ / "instants.txt");
    for (const zem_json& i : instants) {
      // Names go space-separated, one instant per line; an empty instant writes an empty line.
      for (const zem_json& n : i) list << n.get<std::string>() << ' ';
      list << '\n';
    }
    list.close();
    const zem_fixture::run_result json = zem_fixture::run_zem(root_, std::string("sim --json --inputs instants.txt ") + c.file);
    const zem_fixture::run_result text = zem_fixture::run_zem(root_, std::string("sim --inputs instants.txt ") + c.file);
    std::istringstream lines(json.out), texts(text.out);
    std::string line;
    std::vector<std::string> configurations;
    // Lines of the plain output that begin with "  configuration: " carry the configuration text;
    // 17 is the length of that prefix (two spaces, the 14 characters of "configuration:", one
    // space).
    while (std::getline(texts, line))
      if (line.rfind("  configuration: ", 0) == 0) configurations.push_back(line.substr(17));
    std::size_t n = 0;
    for (; std::getline(lines, line); ++n) {
      const zem_json cli = zem_json::parse(line);
      ASSERT_LT(n, j["steps"].size()) << c.file;
      const zem_json& step = j["steps"][n];
      // When zem sim reports a fault at line n, step n must carry the same words, the run must be
      // stopped with reason "instant n: " and those words, and zem sim must exit with status 2.
      if (cli.contains("fault")) {
        // Stopped where zem sim stops, with its words.
        EXPECT_EQ(step["fault"], cli["fault"]) << c.file;
        EXPECT_TRUE(j["stopped"]) << c.file;
        EXPECT_EQ(j["reason"], "instant " + std::to_string(n) + ": " + cli["fault"].get<std::string>()) << c.file;
        EXPECT_EQ(json.status, 2) << c.file;
        continue;
      }
      const zem_json& choice = step["choices"][0];
      EXPECT_EQ(choice["outputs"], cli["outputs"]) << c.file << " " << n;
      EXPECT_EQ(choice["configuration"], cli["configuration"]) << c.file << " " << n;
      EXPECT_EQ(choice["text"], configurations.at(n)) << c.file << " " << n;
      if (c.locals) {
        EXPECT_EQ(choice["locals"], cli["locals"]) << c.file << " " << n;
      }
    }
    // The service gives exactly as many steps as zem sim prints lines, no more.
    EXPECT_EQ(n, j["steps"].size()) << c.file;
  }
  const zem_json relay = json_of(post("simulate", {{"path", "relay.zem"}, {"instants", zem_json::parse(R"([["part"]])")}}));
  // The local ready emitted after part is read by the arm in the same instant, which emits grab;
  // the run as a whole lists ready among its locals.
  EXPECT_EQ(relay["steps"][1]["choices"][0]["locals"], zem_json::array({"ready"}));
  EXPECT_EQ(relay["steps"][1]["choices"][0]["outputs"], zem_json::array({"emit grab"}));
  EXPECT_EQ(relay["locals"], zem_json::array({"ready"}));
  // With go and S absent, the left region would emit S, so the instant cannot be decided; the
  // fault names the parallel state and the regions' current states.
  const zem_json paradox = json_of(post("simulate", {{"path", "paradox.zem"}, {"instants", zem_json::parse(R"([["go"]])")}}));
  EXPECT_NE(paradox["steps"][1]["fault"].get<std::string>().find("causality error in both > [left > a | right > c]"),
            std::string::npos);
}

TEST_F(EditService, ANonDeterministicInstantWaitsForAChoice) {
  zem_json doc = json_of(post("load", {{"path", "line.zem"}}))["document"];
  // A second way out of Idle on the same signal.
  zem_json t = doc["transitions"][1];
  t["to"] = 2;
  doc["transitions"].push_back(t);
  // The simulation stops at the instant it cannot decide, offers both choices, and runs no further
  // instant, so only two steps come back.
  zem_json j = json_of(post("simulate", {{"path", "line.zem"}, {"document", doc}, {"instants", zem_json::parse(R"([["start"], ["stop"]])")}}));
  EXPECT_TRUE(j["stopped"].get<bool>());
  ASSERT_EQ(j["steps"].size(), 2u);
  EXPECT_EQ(j["steps"][1]["choices"].size(), 2u);
  // Choice 1 picks the copied transition for the first undecided instant; the answer echoes it as
  // chosen, and after the next, empty instant the configuration is Stopped.
  j = json_of(post("simulate", {{"path", "line.zem"}, {"document", doc}, {"instants", zem_json::parse(R"([["start"], []])")}, {"choices", zem_json::parse("[1]")}}));
  EXPECT_FALSE(j["stopped"].get<bool>());
  EXPECT_EQ(j["steps"][1]["chosen"], 1);
  EXPECT_EQ(j["steps"][2]["choices"][0]["configuration"], zem_json::array({"Stopped"}));
  // The instant name "not" is refused with 400.
  EXPECT_EQ(post("simulate", {{"path", "line.zem"}, {"instants", zem_json::parse(R"([["not"]])")}}).status, 400);
}

TEST_F(EditService, FlattensAsSkelvoDoes) {
  for (const char* mode : {"standard", "complete"}) {
    const bool complete = std::string(mode) == "complete";
    const zem_http_response r = post("flatten", {{"path", "press.zem"}, {"mode", mode}});
    ASSERT_EQ(r.status, 200) << r.body;
    const zem_json j = json_of(r);
    // SKELVO_BINARY is a string literal joined to its neighbours at compile time; the command runs
    // in the root so the result press_expand.zem lands there, with -full for the complete mode.
    const std::string cmd = std::string("cd '") + root_.string() + "' && '" SKELVO_BINARY "' press -notrace" +
                            (complete ? " -full" : "") + " >/dev/null 2>&1";
    // Only checks that the shell could be started; the comparison with press_expand.zem is what
    // tests the result.
    ASSERT_EQ(std::system(cmd.c_str()) >= 0, true);
    EXPECT_EQ(j["text"], slurp(root_ / "press_expand.zem")) << mode;
    EXPECT_EQ(j["result_path"], "press_expand.zem");
    // Each state of the result knows where it came from: Fill is cycle's
    // state 0, run by press's state 1.
    bool found = false;
    // Each entry of places.states is the chain of file and state index leading to that flattened
    // state, outermost first.
    for (std::size_t k = 0; k < j["document"]["states"].size(); ++k)
      if (j["document"]["states"][k]["name"] == "cycle_ins1_Fill") {
        EXPECT_EQ(j["places"]["states"][k], zem_json::parse(R"([["press.zem", 1], ["lib/cycle.zem", 0]])"));
        found = true;
      }
    EXPECT_TRUE(found);
    // The scene draws one state for each state of the flattened document.
    EXPECT_EQ(j["scene"]["states"].size(), j["document"]["states"].size());
  }
}

TEST_F(EditService, ChecksAndDecidesEquivalence) {
  // In complete mode press.zem and its flattening are equivalent; in standard mode they differ,
  // with a two-instant counterexample whose second instant carries start.
  zem_json j = json_of(post("equiv", {{"path", "press.zem"}, {"mode", "complete"}}));
  EXPECT_EQ(j["verdict"], "equivalent");
  j = json_of(post("equiv", {{"path", "press.zem"}, {"mode", "standard"}}));
  EXPECT_EQ(j["verdict"], "different");
  ASSERT_EQ(j["counterexample"].size(), 2u);
  EXPECT_EQ(j["counterexample"][1]["signals"], zem_json::array({"start"}));
  zem_json doc = json_of(post("load", {{"path", "line.zem"}}))["document"];
  // A trailing "and" makes the condition unreadable; the finding names its kind, the transition
  // index and the file.
  doc["transitions"][1]["condition"] = "start and";
  j = json_of(post("check", {{"path", "line.zem"}, {"document", doc}}));
  ASSERT_FALSE(j["findings"].empty());
  EXPECT_EQ(j["findings"][0]["kind"], "unreadable condition");
  EXPECT_EQ(j["findings"][0]["transitions"], zem_json::array({1}));
  EXPECT_EQ(j["findings"][0]["path"], "line.zem");
}

// A finding and a verdict reach the page as zem check --json and zem equiv
// --json give them (line and column included), with the page's own keys
// added.
TEST_F(EditService, FindingsAndVerdictsAreZemsOwn) {
  std::string text = slurp(root_ / "line.zem");
  const std::size_t at = text.find("\"start\" /");
  ASSERT_NE(at, std::string::npos);
  // Swaps the first "start" followed by " /" for "strat", keeping the seven characters including
  // the quotes, so the file reads a signal it does not declare.
  text.replace(at, 7, "\"strat\"");
  {
    // Inside its own block so the stream is closed and flushed before the service loads the file.
    std::ofstream out(root_ / "typo.zem", std::ios::binary);
    out << text;
  }
  const zem_json doc = json_of(post("load", {{"path", "typo.zem"}}))["document"];
  zem_json page = json_of(post("check", {{"path", "typo.zem"}, {"document", doc}}))["findings"];
  const zem_fixture::run_result check = zem_fixture::run_zem(root_, "check --json typo.zem");
  const zem_json cli = zem_json::parse(check.out)["findings"];
  ASSERT_EQ(page.size(), cli.size()) << check.out;
  bool located = false;
  for (std::size_t k = 0; k < cli.size(); ++k) {
    zem_json f = page[k];
    EXPECT_EQ(f["path"], "typo.zem");
    // The page adds path and state_index; with those removed, each finding must equal zem check's
    // own entry exactly.
    f.erase("path");
    f.erase("state_index");
    EXPECT_EQ(f, cli[k]);
    located = located || cli[k].contains("line");
  }
  EXPECT_TRUE(located) << check.out;  // the undeclared "strat" is found where it is read

  const std::string cmd = std::string("cd '") + root_.string() + "' && '" SKELVO_BINARY "' press -notrace >/dev/null 2>&1";
  // Here skelvo must exit with 0, since its result is compared right after.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const zem_fixture::run_result equiv = zem_fixture::run_zem(root_, "equiv --json press.zem press_expand.zem");
  zem_json verdict = json_of(post("equiv", {{"path", "press.zem"}, {"mode", "standard"}}));
  zem_json cli_verdict = zem_json::parse(equiv.out);
  EXPECT_EQ(verdict["result"], "press_expand.zem");
  EXPECT_EQ(verdict["path"], "press.zem");
  // path and result are the page's own keys; seconds is removed from both sides because run times
  // differ between calls.
  verdict.erase("path");
  verdict.erase("result");
  verdict.erase("seconds");
  cli_verdict.erase("seconds");
  EXPECT_EQ(verdict, cli_verdict);
}

TEST_F(EditService, TheTextFormGoesBothWays) {
  const zem_json doc = json_of(post("load", {{"path", "press.zem"}}))["document"];
  const zem_http_response text = post("text", {{"document", doc}});
  ASSERT_EQ(text.status, 200) << text.body;
  // The text form writes the weak abort of press.zem as a readable transition line.
  const std::string t = json_of(text)["text"];
  EXPECT_NE(t.find("Working -> Stopped weak abort when stop"), std::string::npos) << t;
  // Read back, the same document: saved, the same bytes.
  const zem_http_response back = post("from_text", {{"text", t}});
  ASSERT_EQ(back.status, 200) << back.body;
  // Read back and saved as a new file, the document gives exactly press.zem's bytes, so text to
  // document to file loses nothing.
  ASSERT_EQ(post("save", {{"path", "again.zem"}, {"document", json_of(back)["document"]}}).status, 200);
  EXPECT_EQ(slurp(root_ / "again.zem"), slurp(root_ / "press.zem"));
  // A mistake is located.
  const zem_http_response bad = post("from_text", {{"text", "automaton x\nstate A\nA -> B\n"}});
  ASSERT_EQ(bad.status, 422);
  const zem_json d = json_of(bad)["diagnostics"];
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0]["line"], 3);
  EXPECT_NE(d[0]["message"].get<std::string>().find("B"), std::string::npos);
  // Texts that stand for no single automaton the page can show: refused,
  // with what the reader said.
  const std::string inline_run = "automaton x\nstate A runs automaton y {\n  state B\n}\n";
  // The empty text, a text that is only a comment, and an automaton with an inline run are each
  // refused with 422 and a non-empty error.
  for (const std::string& refused : {std::string(), std::string("# nothing but a comment\n"), inline_run}) {
    const zem_http_response r = post("from_text", {{"text", refused}});
    EXPECT_EQ(r.status, 422) << refused << "\n" << r.body;
    EXPECT_FALSE(json_of(r)["error"].get<std::string>().empty()) << r.body;
  }
}

TEST_F(EditService, RefusesMalformedRequestsWithAnErrorStatus) {
  struct bad {
    std::string method, path, body, type;
    int status;
  };
  // Bodies that are not JSON objects or hold values of the wrong type get 400, an unknown endpoint
  // 404, a wrong method 405, a non-JSON content type 415, and a path leading out of the root 403
  // even on picture; the static path with ".." is not found rather than refused.
  const std::vector<bad> cases = {
      {"POST", "/api/load", "{", "application/json", 400},
      {"POST", "/api/load", "[]", "application/json", 400},
      {"POST", "/api/load", "{\"path\": 5}", "application/json", 400},
      {"POST", "/api/load", "{\"path\": \"line.zem\"}", "text/plain", 415},
      {"POST", "/api/nothing", "{}", "application/json", 404},
      {"GET", "/api/load", "", "", 405},
      {"PUT", "/api/save", "{}", "application/json", 405},
      {"POST", "/api/save", "{\"path\": \"x.zem\", \"document\": {\"states\": 3}}", "application/json", 400},
      {"POST", "/api/save", "{\"path\": \"x.zem\", \"document\": {}, \"stamp\": 1}", "application/json", 400},
      {"POST", "/api/simulate", "{\"path\": \"line.zem\", \"instants\": [[1]]}", "application/json", 400},
      {"POST", "/api/flatten", "{\"path\": \"line.zem\", \"mode\": \"full\"}", "application/json", 400},
      {"POST", "/api/equiv", "{\"path\": \"line.zem\", \"max_seconds\": -1}", "application/json", 400},
      {"POST", "/api/text", "{}", "application/json", 400},
      {"POST", "/api/text", "{\"document\": {\"states\": [{\"x\": \"far\"}]}}", "application/json", 400},
      {"POST", "/api/from_text", "{\"text\": 5}", "application/json", 400},
      {"POST", "/api/picture", "{}", "application/json", 400},
      {"POST", "/api/picture", "{\"path\": \"line.zem\", \"document\": {\"model\": \"one\"}}", "application/json", 400},
      {"POST", "/api/picture", "{\"path\": \"../line.zem\"}", "application/json", 403},
      {"POST", "/api/from_text", "{\"text\": [\"automaton x\"]}", "application/json", 400},
      {"GET", "/static/../../etc/passwd", "", "", 404},
      {"GET", "/nothing", "", "", 404},
  };
  for (const bad& c : cases) {
    zem_http_request r = request(c.method, c.path, c.body);
    // Replaces the content type request() set; a GET has none, so its empty type changes nothing.
    for (auto& [k, v] : r.headers)
      if (k == "Content-Type") v = c.type;
    const zem_http_response answer = service_->handle(r);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body;
    // Every error answer except 403 explains itself in a JSON "error" key; 403 is left out because
    // refusals carry an empty body.
    if (answer.status >= 400 && answer.status != 403) {
      EXPECT_NE(answer.body.find("\"error\""), std::string::npos) << c.path;
    }
  }
}

}  // namespace
