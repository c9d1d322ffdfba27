#pragma once
// When the server asks the kernel to hold each new connection until its
// first bytes have come.

#include <cstddef>

namespace lumetra::net {

/// A connection accepted the moment its handshake ends has usually not got
/// its request yet: the client writes it a moment later. The server then has
/// to register the connection with the reactor, wait for it and remove it
/// again, system calls the poll itself does not need (bench/NOTES.md counts
/// them).
/// Held by the kernel until its first bytes come, the connection arrives
/// with its request and is answered at once; but the accept then lies
/// between the request and its answer, which a lone client polling back to
/// back feels as a longer round trip. So the server defers while its
/// connections overlap (the calls saved add up, and each accept hides behind
/// the others' work) and not while they come one at a time (the server has
/// nothing else to do while it waits for a request).
///
/// The accept loop reports every connection it takes and asks whether to
/// defer from then on each time kJudgedAfter connections have been taken,
/// which is often under load, so that a burst is soon deferred; and once a
/// second when fewer came, so that a load that fell away is soon not.
class AcceptDeferral {
 public:
  static constexpr size_t kJudgedAfter = 256;

  /// A connection was taken; `others_open` when another one was open or
  /// waiting to be taken then.
  void Taken(bool others_open) {
    ++taken_;
    if (others_open) ++overlapping_;
  }

  /// True once kJudgedAfter connections were taken since the last Review.
  bool Due() const { return taken_ >= kJudgedAfter; }

  /// Whether to defer from now on, judged by the connections taken since
  /// the last call. Deferral starts once a quarter of them overlapped and
  /// ends only when fewer than a tenth did, so a load near the line does
  /// not switch it every second; a review with no connection taken ends it.
  bool Review() {
    const size_t share_needed = deferring_ ? 10 : 4;
    deferring_ = taken_ > 0 && overlapping_ * share_needed >= taken_;
    taken_ = 0;
    overlapping_ = 0;
    return deferring_;
  }

 private:
  size_t taken_ = 0;
  size_t overlapping_ = 0;
  bool deferring_ = false;
};

}  // namespace lumetra::net
