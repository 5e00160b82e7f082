// zem edit: the editor in the browser, served from this machine.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "server/edit_service.h"
#include "server/http_server.h"
#include "zem/arguments.h"
#include "zem/commands.h"

// Declared here so that posix_spawnp hands xdg-open this process's own environment, including the
// display variables checked below.
extern char** environ;

namespace {

// The name given to argument reading and to every message of this command.
constexpr std::string_view kCommand = "edit";

constexpr const char* kHelp =
    "usage: zem edit [--port N] [--no-browser] [FILE.zem | DIR]\n"
    "\n"
    "Serves the editor on this machine's loopback address (127.0.0.1) and opens\n"
    "it in the browser: draw, edit, simulate, check and flatten automata. It\n"
    "reads and writes the automaton files (*.zem) inside DIR (default: the\n"
    "current directory; for FILE.zem, its folder) and nothing else. The address\n"
    "printed on standard output carries an access token that every request must\n"
    "carry; keep it to yourself. Runs until interrupted (Ctrl-C).\n"
    "\n"
    "  --port N       listen on port N (default: a free port)\n"
    "  --no-browser   print the address only\n"
    "  -h, --help     this help\n"
    "\n"
    "Exit status: 0 stopped by a signal, 1 a usage error, 2 the server could\n"
    "not start.\n";

// The browser, when there is a display to show it on; nothing else happens
// when there is none or it cannot be started (the address is printed).
void open_browser(const std::string& url) {
  // Either variable counts as a display only when it is set and non-empty. With both absent or
  // empty, nothing is spawned and the printed address is all the user gets.
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (w == nullptr || *w == '\0')) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and error go to /dev/null, so anything xdg-open prints does not
  // mix with the address on standard output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawnp takes argv as non-const char*, hence the writable copies of the program name and
  // of the address.
  char program[] = "xdg-open";
  std::string address = url;
  char* argv[] = {program, address.data(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    zem_message(kCommand, "cannot start xdg-open: open the address yourself");
    return;
  }
  // The detached thread reaps the child so it does not stay a zombie. waitpid is retried only when
  // a signal interrupts it (EINTR); any other error ends the wait.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

int zem_edit_main(const std::vector<std::string>& args) {
  zem_arguments a;
  if (!a.read(kCommand, args, {{"--port", 0, true}, {"--no-browser"}})) return kZemFinding;
  if (a.help()) {
    std::cout << kHelp;
    return kZemOk;
  }
  if (a.files().size() > 1) return zem_usage_error(kCommand, "takes one file or folder at most");
  int port = 0;
  if (a.has("--port")) {
    const std::string v = a.value("--port");
    char* end = nullptr;
    // An input of "8080" gives 8080 with end at the terminator, and "80x" leaves end on 'x' and is
    // refused. An empty string would leave end on its terminator and parse as 0, hence the
    // explicit empty check. Port 0 is accepted and means a free port.
    const long p = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || p < 0 || p > 65535)
      return zem_usage_error(kCommand, "'" + v + "' is not a port number (0 to 65535)");
    port = static_cast<int>(p);
  }

  namespace fs = std::filesystem;
  zem_edit_config config;
  config.root = ".";
  if (!a.files().empty()) {
    const fs::path given = a.files()[0];
    std::error_code ec;
    // The error_code overloads do not throw: a path that cannot be examined makes both checks
    // false and lands in "no such file or folder".
    if (fs::is_directory(given, ec)) {
      config.root = given.string();
    } else if (fs::is_regular_file(given, ec)) {
      if (given.extension() != ".zem") return zem_usage_error(kCommand, given.string() + " is not an automaton file (*.zem)");
      // For "models/a.zem" the root is "models" and the file opened is "a.zem". A bare "a.zem" has
      // no parent path, so the root is ".".
      config.root = given.has_parent_path() ? given.parent_path().string() : ".";
      config.open_file = given.filename().string();
    } else {
      zem_message(kCommand, given.string() + ": no such file or folder");
      return kZemFinding;
    }
  }

  // Signals are taken by one thread of their own; the server's threads,
  // started after this, never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // This must come before any thread is created, since new threads inherit the mask. The waiter
  // and the server's threads then all keep these signals blocked, and only sigwait receives them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A browser that closes a connection mid-answer must not end the server.
  signal(SIGPIPE, SIG_IGN);

  zem_edit_http http;
  std::string error;
  if (!http.bind(port, &error)) {
    zem_message(kCommand, error);
    return kZemCannot;
  }
  // The port is taken from the bound socket, not from the argument, because port 0 lets the system
  // choose.
  config.port = http.port();
  config.token = zem_edit_new_token();
  std::unique_ptr<zem_edit_service> service = zem_edit_service::create(config, &error);
  if (!service) {
    zem_message(kCommand, error);
    return kZemCannot;
  }
  const std::string url =
      "http://127.0.0.1:" + std::to_string(http.port()) + "/?token=" + config.token;
  std::cout << url << std::endl;
  std::cerr << "zem edit: serving " << service->directory().root().string()
            << " (Ctrl-C stops)" << std::endl;
  if (!a.has("--no-browser")) open_browser(url);

  // stop_signals is copied into the thread and http is taken by reference. The join below keeps
  // http alive for as long as the thread uses it.
  std::thread waiter([&http, stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    http.stop();
  });
  // run blocks until the server ends; false is treated as an unexpected stop.
  const bool served = http.run(*service);
  // The waiter ends once a signal came; when the server stopped on its own,
  // it is woken the same way.
  if (!served) ::kill(::getpid(), SIGTERM);
  waiter.join();
  if (!served) {
    zem_message(kCommand, "the server stopped unexpectedly");
    return kZemCannot;
  }
  std::cerr << "zem edit: stopped" << std::endl;
  return kZemOk;
}
