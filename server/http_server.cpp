/*
 * Adapts cpp-httplib to the service: bind opens a loopback socket, and run installs a pre-routing
 * check that calls admit on a bodiless copy of each request, then sends every method on every path
 * to handle. Requests and answers are copied field by field between the library's types and the
 * service's, so the service never sees the library. bind must succeed before run, since run only
 * listens on the socket bind opened.
 */
#include "server/http_server.h"

#include <httplib.h>

#include "server/edit_service.h"

namespace {

// The only address the editor listens on: nothing from another machine.
constexpr const char* kLoopback = "127.0.0.1";

// With with_body false the admission check runs on the headers alone, before the body is copied.
zem_http_request convert(const httplib::Request& in, bool with_body) {
  zem_http_request r;
  r.method = in.method;
  r.path = in.path;
  for (const auto& [k, v] : in.params) r.query.emplace_back(k, v);
  for (const auto& [k, v] : in.headers) r.headers.emplace_back(k, v);
  if (with_body) r.body = in.body;
  return r;
}

void answer(const zem_http_response& from, httplib::Response& to) {
  to.status = from.status;
  for (const auto& [k, v] : from.headers) to.set_header(k, v);
  // A body with no type goes out as text/plain; empty body and empty type set nothing at all.
  if (!from.body.empty() || !from.content_type.empty())
    to.set_content(from.body, from.content_type.empty() ? "text/plain" : from.content_type);
}

}  // namespace

struct zem_edit_http::impl {
  httplib::Server server;
};

zem_edit_http::zem_edit_http() : impl_(std::make_unique<impl>()) {}
zem_edit_http::~zem_edit_http() = default;

bool zem_edit_http::bind(int port, std::string* error) {
  if (port < 0 || port > 65535) {
    if (error) *error = "no such port: " + std::to_string(port);
    return false;
  }
  if (port == 0) {
    // The chosen port is returned, a non-positive value meaning the bind failed.
    port_ = impl_->server.bind_to_any_port(kLoopback);
    if (port_ <= 0) {
      if (error) *error = std::string("cannot listen on ") + kLoopback;
      return false;
    }
    return true;
  }
  if (!impl_->server.bind_to_port(kLoopback, port)) {
    if (error) *error = std::string("cannot listen on ") + kLoopback + ":" + std::to_string(port);
    return false;
  }
  port_ = port;
  return true;
}

bool zem_edit_http::run(zem_edit_service& service) {
  httplib::Server& s = impl_->server;
  s.set_payload_max_length(service.config().limits.max_request);
  // Refused before the body is read.
  s.set_pre_routing_handler([&service](const httplib::Request& req, httplib::Response& res) {
    zem_http_response refusal;
    if (service.admit(convert(req, false), refusal)) return httplib::Server::HandlerResponse::Unhandled;
    answer(refusal, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto serve = [&service](const httplib::Request& req, httplib::Response& res) {
    answer(service.handle(convert(req, true)), res);
  };
  s.Get(".*", serve);
  s.Post(".*", serve);
  s.Put(".*", serve);
  s.Patch(".*", serve);
  s.Delete(".*", serve);
  s.Options(".*", serve);
  // Reached only by exceptions that handle lets escape; the answer is a fixed JSON error.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("{\"error\":\"internal error\"}\n", "application/json");
  });
  return s.listen_after_bind();
}

void zem_edit_http::stop() { impl_->server.stop(); }
