#include "net/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "net/accept_deferral.hpp"
#include "net/connection_intake.hpp"
#include "net/connection_manager.hpp"
#include "net/free_memory.hpp"
#include "net/server_connection.hpp"
#include "net/socket_options.hpp"

namespace lumetra::net {

namespace {

// Indicators on many charts poll together when a new bar opens, hundreds at
// one instant on a busy desktop. A connection the kernel's queue cannot hold
// has its handshake dropped, and its client tries again only a second later
// (then three, then seven): so the queue is as long as the system allows.
// Linux caps the value at net.core.somaxconn (4096 by default); Windows
// takes SOMAXCONN as "a reasonable maximum" of its own.
constexpr int kListenBacklog = asio::socket_base::max_listen_connections;
// How long the accept loop rests after an error such as running out of
// descriptors before it tries again.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// A connection drains what its client still sends after the reply for two to
// three seconds at most: every second, those draining for two are closed, and
// so are those whose request has taken longer than its limit since its first
// bytes and those whose reply has waited longer than its limit for a client
// that takes none of it (and memory the connections freed is handed back,
// when enough of it was big).
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::chrono::seconds kLingerSweepInterval{1};

// Errors that concern only the connection being accepted (it was reset while
// it waited, a signal came): the next one can be taken at once.
bool IsPassingAcceptError(const asio::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::interrupted ||
         error == std::errc::protocol_error;
}

// At most this many polls are served in one go before the accept loop lets
// the I/O threads run what else is waiting.
constexpr int kServesPerTurn = 32;
// Connections taken from the backlog but not served yet; beyond this many the
// kernel's backlog holds the rest.
constexpr size_t kMaxWaiting = 256;
// Polls served from waiting_ before the backlog is emptied again: taken
// often, the kernel's queue stays short, and connections wait in waiting_,
// oldest first, where the server sees them.
constexpr int kServesBetweenTakes = 8;

}  // namespace

class HttpServer::Impl {
 public:
  Impl(RequestHandlerFn handler, int io_threads, std::chrono::seconds unfinished_request_limit,
       std::chrono::seconds stalled_write_limit, size_t held_reply_bytes_limit)
      : handling_{std::move(handler), {}, {}, HeldReplies(held_reply_bytes_limit)},
        io_threads_(std::max(io_threads, 1)),
        unfinished_request_limit_(unfinished_request_limit),
        stalled_write_limit_(stalled_write_limit) {}

  void Start(const std::string& address, uint16_t port);
  void Stop();
  bool IsActive() const { return active_; }
  uint16_t LocalPort() const { return port_; }
  bool DefersAccepts() const { return deferring_; }
  size_t HeldReplyBytes() const { return handling_.held_replies.Bytes(); }

 private:
  void Listen(const std::string& address, uint16_t port);
  void Accept();
  std::shared_ptr<ServerConnection> Take(asio::error_code& error);
  void NoteTaken();
  void ReviewDeferral();
  asio::error_code TakeBacklog();
  void ServeWaiting();
  void SweepLingering();
  void OnAcceptError(const asio::error_code& error);
  void Serve(const std::shared_ptr<ServerConnection>& connection);
  void ShutDown();
  void SwitchOff();

  // The handler, with the listening port the refusal of browser requests
  // compares Host with; set by Listen before any connection is accepted.
  RequestHandling handling_;
  const int io_threads_;
  const std::chrono::seconds unfinished_request_limit_;
  const std::chrono::seconds stalled_write_limit_;
  asio::io_context io_;
  // The acceptor, its retry timer and stopping_ are touched only on this
  // strand while the I/O threads run, and only by Start/Stop while they do not.
  asio::strand<asio::io_context::executor_type> accept_strand_{asio::make_strand(io_)};
  asio::ip::tcp::acceptor acceptor_{accept_strand_};
  asio::steady_timer accept_retry_{accept_strand_};
  asio::steady_timer linger_sweep_{accept_strand_};
  bool stopping_ = false;
  ConnectionManager connections_;
  ConnectionIntake intake_{acceptor_, io_, handling_, connections_};
  // Accepted, oldest first, not yet served; accept strand only. Declared
  // after connections_: they refer to it.
  std::deque<std::shared_ptr<ServerConnection>> waiting_;
  int served_since_take_ = 0;
  // Whether the kernel holds new connections until their first bytes: see
  // AcceptDeferral. Accept strand only, but for reading deferring_.
  AcceptDeferral deferral_;
  bool reviewed_since_sweep_ = false;
  std::atomic<bool> deferring_{false};

  std::mutex lifecycle_mutex_;  // serialises Start and Stop
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;  // guarded by lifecycle_mutex_
  std::atomic<bool> active_{false};
  std::atomic<uint16_t> port_{0};
};

// Runs on the calling thread while no I/O thread runs. Throws BindError and
// leaves everything closed when the address cannot be bound.
void HttpServer::Impl::Listen(const std::string& address, uint16_t port) {
  asio::error_code error;
  const asio::ip::address_v4 ip = asio::ip::make_address_v4(address, error);
  if (error) throw BindError("Could not bind socket: bad address " + address);
  const asio::ip::tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) {
    SetCloseOnExec(acceptor_.native_handle());
    SetListeningOptions(acceptor_, error);
  }
  // The accept loop takes connections until none is left waiting.
  if (!error) acceptor_.non_blocking(true, error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(kListenBacklog, error);
  if (error) {
    asio::error_code ignored;
    acceptor_.close(ignored);
    throw BindError("Could not bind socket: " + error.message());
  }
  port_ = acceptor_.local_endpoint().port();
  handling_.listening_port = port_.load();
}

void HttpServer::Impl::Start(const std::string& address, uint16_t port) {
  std::scoped_lock lock(lifecycle_mutex_);
  if (active_) return;
  io_.restart();  // after an earlier Stop
  Listen(address, port);  // a fresh listening socket: no deferral yet
  stopping_ = false;
  deferral_ = AcceptDeferral();
  reviewed_since_sweep_ = false;
  deferring_ = false;
  work_.emplace(io_.get_executor());
  asio::post(accept_strand_, [this] {
    Accept();
    SweepLingering();
  });
  try {
    for (int i = 0; i < io_threads_; ++i) threads_.emplace_back([this] { io_.run(); });
  } catch (...) {
    SwitchOff();  // no thread to spare: undo the start
    throw;
  }
  active_ = true;
}

// The kernel keeps at most a backlog's worth of connections waiting for us;
// beyond that it drops the handshakes it cannot queue, and a handshake it
// keeps dropping for a few seconds dies with a reset that the client sees
// only when it sends its poll. So whenever the server is behind, the backlog
// is emptied into waiting_ every few polls served, and the kernel's queue
// stays short however slowly polls are answered, however many clients keep
// polling. (Windows, whose backlog refuses what it cannot queue, gains the
// same: no poll turned away.)
void HttpServer::Impl::Accept() {
  intake_.AwaitArrival([this](const asio::error_code& error, std::shared_ptr<ServerConnection> connection) {
    if (stopping_ || error == asio::error::operation_aborted) return;
    if (error) {
      OnAcceptError(error);
      return;
    }
    if (connection) {  // the platform accepted it: take the backlog behind it first
      NoteTaken();
      waiting_.push_back(std::move(connection));
      served_since_take_ = kServesBetweenTakes;
    }
    ServeWaiting();
  });
}

std::shared_ptr<ServerConnection> HttpServer::Impl::Take(asio::error_code& error) {
  std::shared_ptr<ServerConnection> connection = intake_.TakeWaiting(error);
  if (connection) NoteTaken();
  return connection;
}

// Connections overlap when one is taken while another is open: taken from
// the backlog with it and not served yet, or waiting on its strand for the
// rest of its request. (One that was served and closed before this one was
// taken does not count: a lone client polling back to back never overlaps.)
void HttpServer::Impl::NoteTaken() {
  deferral_.Taken(!waiting_.empty() || connections_.OpenCount() > 0);
  if (deferral_.Due()) ReviewDeferral();
}

void HttpServer::Impl::ReviewDeferral() {
  reviewed_since_sweep_ = true;
  const bool defer = deferral_.Review() && DeferralPossible();
  if (defer != deferring_) deferring_ = DeferAccepts(acceptor_, defer);
}

// Returns what ended the taking: would_block once the backlog is empty.
asio::error_code HttpServer::Impl::TakeBacklog() {
  while (waiting_.size() < kMaxWaiting) {
    asio::error_code error;
    std::shared_ptr<ServerConnection> connection = Take(error);
    if (!connection) return error;
    waiting_.push_back(std::move(connection));
  }
  return {};
}

// Serves the waiting connections oldest first, a few per turn so that the
// connections that wait on their strands get theirs. While connections wait
// here, the backlog is emptied again every few polls: often enough that it
// cannot fill in between (a poll answered lets at most one client connect
// anew), rarely enough that the extra accept that finds nothing costs little.
void HttpServer::Impl::ServeWaiting() {
  for (int served = 0; served < kServesPerTurn; ++served) {
    if (waiting_.empty() || served_since_take_ >= kServesBetweenTakes) {
      const asio::error_code error = TakeBacklog();
      served_since_take_ = 0;
      if (waiting_.empty()) {
        if (error == asio::error::would_block) {
          Accept();
        } else {
          OnAcceptError(error);
        }
        return;
      }
    }
    const std::shared_ptr<ServerConnection> connection = std::move(waiting_.front());
    waiting_.pop_front();
    Serve(connection);
    ++served_since_take_;
    // asio re-arms the listening socket for the wait, which reports a backlog
    // that filled meanwhile at once.
    if (waiting_.empty()) {
      Accept();
      return;
    }
  }
  asio::post(accept_strand_, [this] {
    if (!stopping_) ServeWaiting();
  });
}

void HttpServer::Impl::SweepLingering() {
  linger_sweep_.expires_after(kLingerSweepInterval);
  linger_sweep_.async_wait([this](const asio::error_code& error) {
    if (error || stopping_) return;
    const auto now = ServerConnection::Clock::now();
    connections_.CloseOverdue(now - kLingerTime, now - unfinished_request_limit_, now - stalled_write_limit_);
    // A second in which too few connections came for a review of their own.
    if (!reviewed_since_sweep_) ReviewDeferral();
    reviewed_since_sweep_ = false;
    // After a burst of long heads or replies. Posted, not run here, so that
    // it does not hold the accept strand where more I/O threads run; the
    // programs run one, which it then holds up once per burst, for as long
    // as the walk over the heap takes (bench/NOTES.md).
    if (handling_.freed_memory.TakeReleaseDue()) asio::post(io_, ReleaseFreeMemory);
    SweepLingering();
  });
}

// An accept error must not end the loop for good. Running out of descriptors
// or memory lasts a while, so the loop rests a moment before it goes on.
void HttpServer::Impl::OnAcceptError(const asio::error_code& error) {
  if (IsPassingAcceptError(error)) {
    Accept();
    return;
  }
  accept_retry_.expires_after(kAcceptRetryDelay);
  accept_retry_.async_wait([this](const asio::error_code& wait_error) {
    if (!wait_error && !stopping_) Accept();
  });
}

// Most polls are answered and closed right here, on the accept strand; only
// a connection that has to wait joins the open ones.
void HttpServer::Impl::Serve(const std::shared_ptr<ServerConnection>& connection) {
  if (connection->ServeAtOnce()) connections_.Start(connection);
}

// On the accept strand: no new connection after this, and every open one is
// asked to close. The I/O threads end once the last of them has.
void HttpServer::Impl::ShutDown() {
  stopping_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  deferring_ = false;  // the socket that deferred is gone
  accept_retry_.cancel();
  linger_sweep_.cancel();
  waiting_.clear();  // closes them unanswered, as the backlog's would be
  connections_.CloseAll();
}

// A handler call under way finishes first: its connection closes only after
// it, and the I/O threads end only when nothing is left to run.
void HttpServer::Impl::Stop() {
  // Checked before taking the lock: an outside Stop may hold it while it
  // waits for this very thread.
  if (io_.get_executor().running_in_this_thread()) {
    throw std::logic_error("HttpServer::Stop called from one of its own I/O threads");
  }
  std::scoped_lock lock(lifecycle_mutex_);
  if (!active_) return;
  SwitchOff();
  active_ = false;
}

// Called with lifecycle_mutex_ held.
void HttpServer::Impl::SwitchOff() {
  asio::post(accept_strand_, [this] { ShutDown(); });
  work_.reset();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Normally a no-op, the threads having run everything; when none could be
  // started, this runs the shutdown so the port is released.
  io_.run();
}

HttpServer::HttpServer(RequestHandlerFn handler, int io_threads, std::chrono::seconds unfinished_request_limit,
                       std::chrono::seconds stalled_write_limit, size_t held_reply_bytes_limit)
    : impl_(std::make_unique<Impl>(std::move(handler), io_threads, unfinished_request_limit, stalled_write_limit,
                                   held_reply_bytes_limit)) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start(const std::string& address, uint16_t port) { impl_->Start(address, port); }

void HttpServer::Stop() { impl_->Stop(); }

bool HttpServer::IsActive() const { return impl_->IsActive(); }

uint16_t HttpServer::LocalPort() const { return impl_->LocalPort(); }

bool HttpServer::DefersAccepts() const { return impl_->DefersAccepts(); }

size_t HttpServer::HeldReplyBytes() const { return impl_->HeldReplyBytes(); }

}  // namespace lumetra::net
