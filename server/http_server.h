// The editor's service over HTTP, on the loopback address only.
#pragma once

#include <memory>
#include <string>

class zem_edit_service;

class zem_edit_http {
 public:
  zem_edit_http();
  ~zem_edit_http();
  zem_edit_http(const zem_edit_http&) = delete;
  zem_edit_http& operator=(const zem_edit_http&) = delete;

  // Binds 127.0.0.1 and `port` (0: a free one the system picks). False,
  // with `error`, when it cannot.
  bool bind(int port, std::string* error);
  int port() const { return port_; }

  // Serves `service` until stop() is called (from another thread). The
  // service's limits bound the size of a request.
  bool run(zem_edit_service& service);
  void stop();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
  int port_ = 0;
};
