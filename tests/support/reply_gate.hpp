#pragma once
// Holds a FakeUpstream's answers back until the test opens the gate: while it
// is closed, a download stays in progress for as long as the test needs.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "support/fake_upstream.hpp"

namespace lumetra::testing {

class ReplyGate {
 public:
  ReplyGate() = default;
  ~ReplyGate() { Open(); }  // never leave the upstream's thread waiting
  ReplyGate(const ReplyGate&) = delete;
  ReplyGate& operator=(const ReplyGate&) = delete;

  void Close() {
    std::scoped_lock lock(state_->mutex);
    state_->closed = true;
  }

  void Open() {
    {
      std::scoped_lock lock(state_->mutex);
      state_->closed = false;
    }
    state_->opened.notify_all();
  }

  /// Lets `replies` more replies through while the gate stays closed.
  void Let(int replies) {
    {
      std::scoped_lock lock(state_->mutex);
      state_->let_through += replies;
    }
    state_->opened.notify_all();
  }

  /// A responder that waits on the upstream's thread while the gate is closed,
  /// then sends `reply` and keeps the connection open.
  FakeUpstream::Responder Responder(std::string reply) const {
    return Responder([reply = std::move(reply)](const SeenRequest&) { return UpstreamAction::Reply(reply); });
  }

  /// A responder that waits while the gate is closed, then answers as `inner` does.
  FakeUpstream::Responder Responder(FakeUpstream::Responder inner) const {
    return [state = state_, inner = std::move(inner)](const SeenRequest& request) {
      {
        std::unique_lock lock(state->mutex);
        state->opened.wait(lock, [&] { return !state->closed || state->let_through > 0; });
        if (state->closed) --state->let_through;
      }
      return inner(request);
    };
  }

  /// A responder that answers as `inner` does at once, but while the gate is
  /// closed sends the reply one byte a second: the download stays in
  /// progress without ever reaching the client's idle limit, and ends as soon
  /// as the gate opens. The reply must be long enough to outlast the hold.
  FakeUpstream::Responder TricklingResponder(FakeUpstream::Responder inner) const {
    return [state = state_, inner = std::move(inner)](const SeenRequest& request) {
      UpstreamAction action = inner(request);
      action.trickle_while = [state] {
        std::scoped_lock lock(state->mutex);
        return state->closed;
      };
      return action;
    };
  }

 private:
  // Shared with the responders, which may outlive the gate inside the upstream.
  struct State {
    std::mutex mutex;
    std::condition_variable opened;
    bool closed = false;  // guarded by mutex
    int let_through = 0;  // guarded by mutex: replies let through while closed
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lumetra::testing
