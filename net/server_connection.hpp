#pragma once
// One accepted connection of the local server: read one request, answer it,
// close politely.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio.hpp>

#include "net/connection_keeper.hpp"
#include "net/free_memory.hpp"
#include "net/held_replies.hpp"
#include "net/native_socket.hpp"
#include "net/request_info.hpp"
#include "net/request_parser.hpp"

namespace lumetra::net {

/// What every connection of one server needs to answer: the handler, and the
/// port the server listens on, which a Host header that names a port must
/// name (see BrowserSigns); the tally of the big buffers the connections
/// free, which tells the server when to hand memory back; and the tally of
/// the replies they hold for clients that have not taken them yet.
struct RequestHandling {
  RequestHandlerFn handler;
  std::atomic<uint16_t> listening_port{0};
  mutable FreedMemoryTally freed_memory;
  mutable HeldReplies held_replies;
};

/// Reads one request, refuses it with a 403 when a web browser sent it (see
/// BrowserSigns), else calls the handler for GET, HEAD and POST; writes the
/// reply and closes. A client that sent more than its request has it drained
/// first (the sending side shut, reading until the client closes), so that
/// the reply is not lost to a reset. An unreadable or unfinished request gets
/// no reply at all.
///
/// A poll has usually arrived whole by the time its connection is accepted:
/// ServeAtOnce then answers and closes it on the accepting thread (on POSIX,
/// on the bare descriptor). Only a connection that has to wait is handed to
/// asio's waits (Start), and from then on every operation runs on its strand,
/// which is what keeps Close() from racing the I/O handlers.
///
/// Bytes are read into a buffer on the thread's stack, and only when they
/// have arrived: a connection that waits holds no read buffer, so many idle
/// connections cost little memory. One that has sent part of a request holds
/// what it sent, until the server closes it for taking too long (see
/// UnfinishedSince). One whose reply has to wait for its client holds the
/// reply until the client has taken it, counted in RequestHandling's
/// held_replies; the server closes it when the client takes nothing for too
/// long (see WriteStalledSince), or sooner when the connections hold too
/// much (see WaitingWrite).
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  using Clock = std::chrono::steady_clock;
  using Strand = asio::strand<asio::io_context::executor_type>;

  /// The most the connection drains after its reply before it closes anyway.
  /// Its time is bounded from outside (see LingeringSince), which spares
  /// every connection a timer of its own.
  static constexpr size_t kLingerBytes = 256 * 1024;
  /// The most one read takes from the socket.
  static constexpr size_t kReadChunk = 8192;
  /// Delivered bytes above this size go out after the head as they are;
  /// smaller ones are copied into the reply, which then goes in one write.
  static constexpr size_t kCopiedBodyLimit = 16 * 1024;

  // A connection is made of what the platform's accept hands over (see
  // ConnectionIntake); each platform's source defines only its own of the
  // two. `handling` and `keeper` must outlive it.
  /// POSIX: an accepted descriptor, non-blocking already; the connection owns
  /// it and hands it to asio, on `strand`, only if it has to wait.
  ServerConnection(Strand strand, native::Descriptor descriptor, const RequestHandling& handling,
                   ConnectionKeeper& keeper);
  /// Windows: an accepted socket as asio hands it over, on a strand of its own.
  ServerConnection(asio::ip::tcp::socket socket, const RequestHandling& handling, ConnectionKeeper& keeper);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  /// Serves what can be served without waiting. Call first, on the accepting
  /// thread, before any other thread can reach the connection. Returns true
  /// when the connection has to wait: register it, then call Start.
  bool ServeAtOnce();
  /// Goes on where ServeAtOnce stopped, waiting on the strand. Call once.
  void Start();
  /// Closes the connection: pending operations end and the keeper forgets
  /// it. Any thread.
  void Close();
  /// Closes it unless its request has been read meanwhile: a request that
  /// completed as the server decided to close it is answered. Any thread.
  void CloseUnanswered();
  /// True when the connection has been draining since before `moment`. Any
  /// thread.
  bool LingeringSince(Clock::time_point moment) const;
  /// True when the first bytes of its request came before `moment` and the
  /// request is not complete yet. Any thread.
  bool UnfinishedSince(Clock::time_point moment) const;

  /// A reply that waits for its client: when the client last took a byte of
  /// it (or when the wait began), and how much the connection holds for it.
  struct WaitingWrite {
    Clock::time_point last_progress;
    size_t held_bytes;
  };
  /// Set while the reply waits for its client. Any thread.
  std::optional<WaitingWrite> WaitingWriteNow() const;
  /// True when its reply waits for a client that has taken nothing of it
  /// since before `moment`. Any thread.
  bool WriteStalledSince(Clock::time_point moment) const;
  /// Resets the connection, its reply unfinished, if its client has taken
  /// nothing since before `moment` (any waiting reply when `moment` is
  /// Clock::time_point::max()). A reset, not a close: a client must not take
  /// the part it got for the whole reply. Any thread.
  void CloseStalledWrite(Clock::time_point moment);

 private:
  enum class Stage { kReading, kWriting, kLingering, kDone };

  // Each platform's own: the reads and writes that do not wait, whatever
  // holds the connection; handing it to asio's waits; closing it.
  size_t ReceiveNow(char* data, size_t size, asio::error_code& error);
  size_t SendNow(const char* data, size_t size, asio::error_code& error);
  bool Adopt();
  void CloseSocket();
  void Read();
  void WaitForBytes();
  void OnBytes(const asio::error_code& error, std::string_view bytes);
  void Answer();
  /// The reply, or only its head when a big delivered body goes into body_.
  std::string BuildAnswer();
  std::array<asio::const_buffer, 2> Unsent() const;
  void SendWhatCan(asio::error_code& error);
  void AfterReply();
  void WriteRest();
  void WaitToWrite();
  void WriteMore();
  void LetReplyGo();
  void Linger();
  void Drain();
  void Finish();

  native::Descriptor descriptor_ = native::kNoDescriptor;  // POSIX: until handed to socket_
  asio::ip::tcp::socket socket_;
  std::atomic<Clock::rep> linger_start_{0};  // Clock ticks; 0 while not draining
  std::atomic<Clock::rep> request_start_{0};  // Clock ticks of the request's first bytes; 0 before and after
  std::atomic<Clock::rep> write_progress_{0};  // Clock ticks of the last byte the client took; 0 unless waiting
  std::atomic<size_t> held_reply_bytes_{0};    // counted in handling_.held_replies while the reply waits
  const RequestHandling& handling_;
  ConnectionKeeper& keeper_;
  RequestParser parser_;
  Stage stage_ = Stage::kReading;
  std::string reply_;
  std::string body_;       // a big delivered body, sent after reply_ from body_from_ on
  size_t body_from_ = 0;
  size_t reply_sent_ = 0;  // of reply_ and the body after it
  size_t drained_bytes_ = 0;
  bool input_left_over_ = false;  // the client sent more than its request
  // The keeper knows the connection and Start has run: from then on the
  // strand carries each stage on itself. Before that, a connection answered
  // at once (a bare descriptor, or an accepted socket whose request was
  // already there) leaves the next stage to Start, which must be the only
  // one to begin it: two writes of the same reply would both go out.
  bool registered_ = false;
};

}  // namespace lumetra::net
