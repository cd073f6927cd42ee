// LoopbackPort: a port on 127.0.0.1 held by a test, refusing every connection or taking them and never answering.
//
// A refusing port is bound but not listening, so a connection to it fails at once, as to a
// server that is down; a silent one listens and never accepts, so a client that reaches it
// waits until its timeout, and Knocked() tells whether anyone tried. The port stays the test's
// while the object lives. One thread owns it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>
#include <string>

#include "dircli/unique_fd.h"

namespace riviz::testing {

class LoopbackPort {
 public:
  enum class Kind { kRefusing, kSilent };

  explicit LoopbackPort(Kind kind) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        (kind == Kind::kSilent && ::listen(fd_.get(), 8) != 0)) {
      throw std::runtime_error("cannot hold a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }

  std::string uri() const { return "ldap://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }

  // Whether a connection waits to be taken (a silent port only).
  bool Knocked() const {
    pollfd waiting{fd_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  }

 private:
  dircli::UniqueFd fd_;
  int port_ = 0;
};

}  // namespace riviz::testing
