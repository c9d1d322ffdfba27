#include "net/server_connection.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "net/http_reply.hpp"
#include "net/request_target.hpp"

namespace lumetra::net {

namespace {
bool IsWouldBlock(const asio::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}
}  // namespace

// How a connection reads and writes before it waits, hands itself to asio's
// waits and closes depends on what the platform's accept gave it: see
// server_connection_posix.cpp and server_connection_windows.cpp.

ServerConnection::~ServerConnection() {
  CloseSocket();
  // A big buffer is freed here and only then tallied, so that a release
  // running meanwhile on another thread cannot miss it. A poll's buffers are
  // small and left to the members' own ends.
  if (const size_t head_buffers = parser_.BufferBytes(); FreedMemoryTally::IsLarge(head_buffers)) {
    parser_ = RequestParser();
    handling_.freed_memory.Freed(head_buffers);
  }
  LetReplyGo();
}

bool ServerConnection::ServeAtOnce() {
  if (stage_ == Stage::kDone) return false;
  std::array<char, kReadChunk> buffer;
  asio::error_code error;
  const size_t length = ReceiveNow(buffer.data(), buffer.size(), error);
  if (!IsWouldBlock(error)) OnBytes(error, std::string_view(buffer.data(), length));
  return stage_ != Stage::kDone;
}

// Runs on the accepting thread once the keeper holds the connection; its
// last step starts the first wait, or hands the rest of a reply to the
// strand, after which only the strand touches it.
void ServerConnection::Start() {
  registered_ = true;
  if (!Adopt()) {
    Finish();
    return;
  }
  switch (stage_) {
    case Stage::kReading:
      WaitForBytes();
      return;
    case Stage::kWriting:
      // On the strand: the count it joins lets other connections close it
      // from theirs (CloseLongestStalled) as soon as it is made.
      asio::post(socket_.get_executor(), [self = shared_from_this()] { self->WriteRest(); });
      return;
    case Stage::kLingering:
      Linger();
      return;
    case Stage::kDone:
      return;
  }
}

void ServerConnection::Close() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->Finish(); });
}

void ServerConnection::CloseUnanswered() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    if (self->stage_ == Stage::kReading) self->Finish();
  });
}

namespace {
// Clock ticks as the stage stamps keep them: never 0, which means "not in it".
ServerConnection::Clock::rep Stamp() {
  return std::max<ServerConnection::Clock::rep>(ServerConnection::Clock::now().time_since_epoch().count(), 1);
}
bool StampedBefore(const std::atomic<ServerConnection::Clock::rep>& stamp, ServerConnection::Clock::time_point moment) {
  const ServerConnection::Clock::rep start = stamp.load(std::memory_order_relaxed);
  return start != 0 && start < moment.time_since_epoch().count();
}
}  // namespace

bool ServerConnection::LingeringSince(Clock::time_point moment) const { return StampedBefore(linger_start_, moment); }

bool ServerConnection::UnfinishedSince(Clock::time_point moment) const {
  return StampedBefore(request_start_, moment);
}

std::optional<ServerConnection::WaitingWrite> ServerConnection::WaitingWriteNow() const {
  const Clock::rep progress = write_progress_.load(std::memory_order_relaxed);
  if (progress == 0) return std::nullopt;
  return WaitingWrite{Clock::time_point(Clock::duration(progress)), held_reply_bytes_.load(std::memory_order_relaxed)};
}

bool ServerConnection::WriteStalledSince(Clock::time_point moment) const {
  return StampedBefore(write_progress_, moment);
}

// Posted, never run inline: the connection that passed the limit may be the
// one that asks, in the middle of its own step.
void ServerConnection::CloseStalledWrite(Clock::time_point moment) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), moment] {
    if (self->stage_ != Stage::kWriting || !self->WriteStalledSince(moment)) return;
    asio::error_code ignored;
    self->socket_.set_option(asio::socket_base::linger(true, 0), ignored);  // the close resets
    self->Finish();
  });
}

// On the strand: takes what has arrived until the request is complete, or
// waits until more bytes are there. A client that keeps sending a long body
// gets a few reads at a time, then the other connections have their turn.
void ServerConnection::Read() {
  constexpr int kReadsPerTurn = 4;
  std::array<char, kReadChunk> buffer;
  for (int reads = 0; stage_ == Stage::kReading; ++reads) {
    if (reads == kReadsPerTurn) {
      asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Read(); });
      return;
    }
    asio::error_code error;
    const size_t length = socket_.read_some(asio::buffer(buffer), error);
    if (IsWouldBlock(error)) {
      WaitForBytes();
      return;
    }
    OnBytes(error, std::string_view(buffer.data(), length));
  }
}

// The wait holds no buffer: that is what keeps idle connections small.
void ServerConnection::WaitForBytes() {
  socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& error) {
    if (!error) {
      self->Read();
    } else {
      self->OnBytes(error, {});
    }
  });
}

// A client that closes or breaks the connection before its request is
// complete, like one that sends no request at all, gets nothing back.
void ServerConnection::OnBytes(const asio::error_code& error, std::string_view bytes) {
  if (stage_ != Stage::kReading) return;
  if (error) {
    Finish();
    return;
  }
  const RequestParser::Result result = parser_.Consume(bytes);
  switch (result.status) {
    case RequestParser::Status::kNeedMore:
      // Part of a request holds what it sent: from its first bytes, the
      // server gives it a bounded time to finish.
      if (!bytes.empty() && request_start_.load(std::memory_order_relaxed) == 0)
        request_start_.store(Stamp(), std::memory_order_relaxed);
      return;
    case RequestParser::Status::kBad:
      Finish();
      return;
    case RequestParser::Status::kComplete:
      request_start_.store(0, std::memory_order_relaxed);
      input_left_over_ = result.used < bytes.size();
      Answer();
      return;
  }
}

// The reply is short and the socket's send buffer empty, so it nearly always
// goes out in one non-blocking write; only what the kernel did not take
// waits for the socket.
void ServerConnection::Answer() {
  reply_ = BuildAnswer();
  stage_ = Stage::kWriting;
  asio::error_code error;
  SendWhatCan(error);
  if (error && !IsWouldBlock(error)) {
    Finish();
  } else if (asio::buffer_size(Unsent()) == 0) {
    AfterReply();
  } else if (registered_) {
    WriteRest();
  }  // otherwise Start goes on with it
}

// What is left of the reply: the rest of reply_, then the rest of the body
// (the first part is empty once reply_ has gone).
std::array<asio::const_buffer, 2> ServerConnection::Unsent() const {
  const std::string_view body = std::string_view(body_).substr(body_from_);
  const size_t head_sent = std::min(reply_sent_, reply_.size());
  return {asio::buffer(reply_) + head_sent, asio::buffer(body.data(), body.size()) + (reply_sent_ - head_sent)};
}

void ServerConnection::SendWhatCan(asio::error_code& error) {
  for (const asio::const_buffer& part : Unsent()) {
    if (part.size() == 0) continue;
    const size_t sent = SendNow(static_cast<const char*>(part.data()), part.size(), error);
    reply_sent_ += sent;
    if (error || sent < part.size()) return;
  }
}

// Calls the handler for the three methods it serves. Any other method gets
// the empty reply without it. A request a web browser sent gets the 403
// whatever its method, and the handler never sees it: nothing is queued,
// served or shown for it.
std::string ServerConnection::BuildAnswer() {
  const std::string& method = parser_.method();
  const bool with_body = method != "HEAD";
  const std::string_view refusal =
      parser_.browser_signs().Refusal(handling_.listening_port.load(std::memory_order_relaxed));
  if (!refusal.empty()) return BuildRefusal(refusal, with_body);
  if (method != "GET" && method != "HEAD" && method != "POST") return std::string(EmptyReply());
  RequestTarget target = SplitRequestTarget(parser_.target());
  const RequestInfo request{method, std::move(target.document), std::move(target.query_params)};
  ResponseInfo response;
  try {
    handling_.handler(request, response);
  } catch (const std::exception& failure) {
    return BuildErrorReply(response.content_type, failure.what(), with_body);
  } catch (...) {
    return BuildErrorReply(response.content_type, "", with_body);
  }
  // A big stored reply is not copied here, on the I/O thread every poll
  // waits for: its bytes follow the head as they are.
  if (response.delivered && with_body && response.Body().size() > kCopiedBodyLimit) {
    std::string head = BuildReplyHead(response);  // before the body leaves `response`
    body_from_ = response.delivered_from;
    body_ = std::move(*response.delivered);
    return head;
  }
  return BuildReply(response, with_body);
}

// From here the reply waits for its client: the connection holds it, counted
// in held_replies, until the client has taken it all. When the connections
// hold more than the server allows, those whose clients have gone longest
// without taking a byte are closed first, so a reply just begun goes last.
void ServerConnection::WriteRest() {
  if (stage_ != Stage::kWriting) return;  // closed meanwhile
  write_progress_.store(Stamp(), std::memory_order_relaxed);
  const size_t held = reply_.size() + body_.size();
  held_reply_bytes_.store(held, std::memory_order_relaxed);
  if (const size_t excess = handling_.held_replies.Add(held); excess > 0) keeper_.CloseLongestStalled(excess);
  WaitToWrite();
}

// The wait holds no buffer; the reply goes out as the socket takes it, a
// part at a time, so that every byte the client takes counts as progress.
void ServerConnection::WaitToWrite() {
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const asio::error_code& error) {
    if (error) {
      self->Finish();
    } else {
      self->WriteMore();
    }
  });
}

void ServerConnection::WriteMore() {
  if (stage_ != Stage::kWriting) return;
  const size_t sent_before = reply_sent_;
  asio::error_code error;
  SendWhatCan(error);
  if (error && !IsWouldBlock(error)) {
    Finish();
    return;
  }
  if (reply_sent_ != sent_before) write_progress_.store(Stamp(), std::memory_order_relaxed);
  if (asio::buffer_size(Unsent()) == 0) {
    AfterReply();
  } else {
    WaitToWrite();
  }
}

// The reply has gone, or never will: its buffers are freed and no longer
// counted as held. A big buffer is freed first and only then tallied, so that
// a release running meanwhile on another thread cannot miss it.
void ServerConnection::LetReplyGo() {
  write_progress_.store(0, std::memory_order_relaxed);
  if (const size_t held = held_reply_bytes_.exchange(0, std::memory_order_relaxed); held != 0) {
    handling_.held_replies.Remove(held);
  }
  for (std::string* buffer : {&reply_, &body_}) {
    if (const size_t capacity = buffer->capacity(); FreedMemoryTally::IsLarge(capacity)) {
      std::string().swap(*buffer);
      handling_.freed_memory.Freed(capacity);
    }
  }
  body_from_ = 0;
}

// Closing a socket with unread input makes the kernel send a reset, which can
// overtake the reply still in flight. A client that sent nothing beyond its
// request (a poll) leaves nothing unread, and its connection closes at once:
// the reply is followed by an orderly close. Otherwise the connection lingers.
void ServerConnection::AfterReply() {
  stage_ = Stage::kLingering;
  LetReplyGo();
  if (!input_left_over_) {
    std::array<char, 512> probe;
    asio::error_code error;
    const size_t length = ReceiveNow(probe.data(), probe.size(), error);
    if (error) {  // nothing more has come, or the client has closed already
      Finish();
      return;
    }
    drained_bytes_ += length;
  }
  if (registered_) Linger();  // otherwise Start goes on with it
}

// The server ends its sending side and reads until the client closes, for a
// bounded byte count; the server closes connections that drain for too long.
void ServerConnection::Linger() {
  if (stage_ == Stage::kDone) return;
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  linger_start_.store(Stamp(), std::memory_order_relaxed);
  Drain();
}

void ServerConnection::Drain() {
  std::array<char, kReadChunk> buffer;
  while (stage_ != Stage::kDone) {
    asio::error_code error;
    const size_t length = socket_.read_some(asio::buffer(buffer), error);
    if (IsWouldBlock(error)) {
      socket_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& wait_error) {
        if (wait_error) {
          self->Finish();
        } else {
          self->Drain();
        }
      });
      return;
    }
    drained_bytes_ += length;
    if (error || drained_bytes_ > kLingerBytes) Finish();
  }
}

void ServerConnection::Finish() {
  if (stage_ == Stage::kDone) return;
  stage_ = Stage::kDone;
  LetReplyGo();
  CloseSocket();
  if (registered_) keeper_.Remove(shared_from_this());
}

}  // namespace lumetra::net
