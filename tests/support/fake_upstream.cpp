#include "support/fake_upstream.hpp"

#include "support/port_holder.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include <asio.hpp>

namespace lumetra::testing {

using asio::ip::tcp;

std::string OkReply(std::string_view body, std::string_view extra_headers) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

// Named rather than anonymous: FakeUpstream::Server, a class of the header,
// holds these, and a unity build would count this file as a header.
namespace fake_upstream_parts {

// The value of the head's Content-Length field; 0 when it has none.
std::size_t ContentLength(std::string_view head) {
  constexpr std::string_view kName = "\r\ncontent-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at, kName.size());
    const bool match = line.size() == kName.size() &&
                       std::equal(line.begin(), line.end(), kName.begin(), [](char a, char b) {
                         return std::tolower(static_cast<unsigned char>(a)) == b;
                       });
    if (match) return std::strtoul(head.data() + at + kName.size(), nullptr, 10);
  }
  return 0;
}

// One accepted connection. Lives on the server thread only; its handlers keep
// it alive, and the server's registry lets the server close it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Registry = std::set<std::shared_ptr<Connection>>;
  using Answer = std::function<UpstreamAction(const SeenRequest&)>;

  Connection(tcp::socket socket, int id, Answer answer, Registry& registry)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), id_(id),
        answer_(std::move(answer)), registry_(registry) {}

  void Start() { ServeNext(); }
  bool Idle() const { return idle_ && pending_.empty(); }

  // Ends the connection now: gracefully, or with a reset.
  void Close(bool reset = false) {
    const auto self = shared_from_this();  // the registry may hold the last reference
    asio::error_code ignored;
    if (reset) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    if (!reset) socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    registry_.erase(shared_from_this());
  }

 private:
  // Answers the next complete request in hand, or reads on.
  void ServeNext() {
    const std::size_t end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) {
      idle_ = true;
      ReadMore();
      return;
    }
    const std::size_t head_size = end + 4;
    const std::size_t body_size = ContentLength(std::string_view(pending_).substr(0, head_size));
    if (pending_.size() - head_size < body_size) {
      idle_ = true;  // with bytes pending, so not idle to CloseIdleConnections
      ReadMore();
      return;
    }
    idle_ = false;
    SeenRequest request{id_, pending_.substr(0, head_size), {}, pending_.substr(head_size, body_size)};
    pending_.erase(0, head_size + body_size);
    const std::size_t first_blank = request.bytes.find(' ');
    if (first_blank != std::string::npos) {
      const std::size_t second_blank = request.bytes.find_first_of(" \r\n", first_blank + 1);
      request.target = request.bytes.substr(first_blank + 1, second_blank - first_blank - 1);
    }
    action_ = answer_(request);
    Send(0);
  }

  void ReadMore() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](asio::error_code error, std::size_t n) {
      if (error) {
        if (error != asio::error::operation_aborted) self->Close();
        return;
      }
      if (self->silent_) {
        self->ReadMore();  // read and dropped: only the close matters now
        return;
      }
      self->idle_ = false;
      self->pending_.append(self->buffer_.data(), n);
      self->ServeNext();
    });
  }

  // Sends the action's bytes from `offset` on: all at once, or one byte per
  // pause. What the kernel takes at once is written here and now, so that
  // Finish() has run before any other handler (CloseIdle's) can look at us.
  void Send(std::size_t offset) {
    if (offset >= action_.bytes.size()) {
      Finish();
      return;
    }
    const std::size_t length = action_.drip.count() > 0 || Trickling() ? 1 : action_.bytes.size() - offset;
    const asio::const_buffer bytes(action_.bytes.data() + offset, length);
    asio::error_code error;
    socket_.non_blocking(true, error);
    const std::size_t written = socket_.write_some(bytes, error);
    if (error && error != asio::error::would_block) {
      Close();
      return;
    }
    if (written == length) {
      Sent(offset + length);
      return;
    }
    asio::async_write(socket_, asio::buffer(bytes + written),
                      [self = shared_from_this(), next = offset + length](asio::error_code write_error, std::size_t) {
                        if (!write_error) self->Sent(next);
                        else if (write_error != asio::error::operation_aborted) self->Close();
                      });
  }

  // Goes on after the bytes up to `next` have been handed over.
  void Sent(std::size_t next) {
    const bool trickling = Trickling();
    if ((action_.drip.count() == 0 && !trickling) || next >= action_.bytes.size()) {
      Send(next);
      return;
    }
    timer_.expires_after(trickling ? std::chrono::milliseconds(1000) : action_.drip);
    timer_.async_wait([self = shared_from_this(), next](asio::error_code error) {
      if (!error) self->Send(next);
    });
  }

  bool Trickling() const { return action_.trickle_while && action_.trickle_while(); }

  void Finish() {
    switch (action_.then) {
      case UpstreamAction::Then::kKeepOpen:
        ServeNext();
        break;
      case UpstreamAction::Then::kClose:
        Close();
        break;
      case UpstreamAction::Then::kReset:
        Close(/*reset=*/true);
        break;
      case UpstreamAction::Then::kStaySilent:
        silent_ = true;
        pending_.clear();
        ReadMore();
        break;
    }
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  const int id_;
  Answer answer_;
  Registry& registry_;
  std::array<char, 4096> buffer_{};
  std::string pending_;  // bytes read and not yet answered
  UpstreamAction action_;
  bool idle_ = false;
  bool silent_ = false;
};

}  // namespace fake_upstream_parts

using fake_upstream_parts::Connection;

// The asio side: acceptor, connections and the thread that runs them.
class FakeUpstream::Server {
 public:
  Server(FakeUpstream& owner, const std::string& address, std::uint16_t port)
      : owner_(owner), acceptor_(io_, tcp::endpoint(asio::ip::make_address(address), port)) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Server() {
    asio::post(io_, [this] {
      asio::error_code ignored;
      acceptor_.close(ignored);
      while (!connections_.empty()) (*connections_.begin())->Close();
    });
    thread_.join();
  }

  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  int CloseIdle() {
    std::promise<int> closed;
    asio::post(io_, [this, &closed] {
      std::vector<std::shared_ptr<Connection>> idle;
      for (const auto& connection : connections_) {
        if (connection->Idle()) idle.push_back(connection);
      }
      for (const auto& connection : idle) connection->Close();
      closed.set_value(static_cast<int>(idle.size()));
    });
    return closed.get_future().get();
  }

 private:
  void Accept() {
    acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
      if (error) return;  // closed: the server is going away
      int id = 0;
      {
        std::scoped_lock lock(owner_.mutex_);
        id = ++owner_.accepted_;
      }
      auto connection = std::make_shared<Connection>(
          std::move(socket), id, [this](const SeenRequest& request) { return owner_.NextAction(request); },
          connections_);
      connections_.insert(connection);
      connection->Start();
      Accept();
    });
  }

  FakeUpstream& owner_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  Connection::Registry connections_;  // server thread only
  std::thread thread_;
};

FakeUpstream::FakeUpstream(std::uint16_t port, const std::string& address)
    : responder_([](const SeenRequest& request) { return UpstreamAction::Reply(OkReply(request.target)); }),
      address_(address) {
  try {
    server_ = std::make_unique<Server>(*this, address, port);
  } catch (const std::system_error& error) {
    // A fixed port someone else holds: say who, in the one line the test prints.
    if (error.code() != asio::error::address_in_use || port == 0) throw;
    throw std::system_error(std::make_error_code(std::errc::address_in_use), "bind " + address + ":" + std::to_string(port) + ", held by " +
                                              PortHolders(port));
  }
  port_ = server_->Port();
}

FakeUpstream::~FakeUpstream() { server_.reset(); }

std::string FakeUpstream::BaseUrl() const {
  return "http://" + address_ + (port_ == 80 ? std::string() : ":" + std::to_string(port_));
}

void FakeUpstream::Enqueue(UpstreamAction action) {
  std::scoped_lock lock(mutex_);
  script_.push_back(std::move(action));
}

void FakeUpstream::SetResponder(Responder responder) {
  std::scoped_lock lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<SeenRequest> FakeUpstream::Requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

int FakeUpstream::AcceptedConnections() const {
  std::scoped_lock lock(mutex_);
  return accepted_;
}

bool FakeUpstream::WaitForRequests(std::size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mutex_);
  return request_arrived_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

int FakeUpstream::CloseIdleConnections() { return server_->CloseIdle(); }

UpstreamAction FakeUpstream::NextAction(const SeenRequest& request) {
  Responder responder;
  std::optional<UpstreamAction> scripted;
  {
    std::scoped_lock lock(mutex_);
    requests_.push_back(request);
    if (!script_.empty()) {
      scripted = std::move(script_.front());
      script_.pop_front();
    } else {
      responder = responder_;
    }
  }
  request_arrived_.notify_all();
  return scripted ? std::move(*scripted) : responder(request);  // unlocked: a responder may ask for Requests()
}

}  // namespace lumetra::testing
