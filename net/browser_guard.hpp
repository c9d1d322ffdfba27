#pragma once
// Tells a web browser's requests from the indicators' polls. A page open in
// the user's browser can make it send requests to the relay (an image, a
// fetch, a form); indicators never send the headers a browser adds, so the
// relay refuses every request that carries them, before its handler runs.

#include <cstdint>
#include <string_view>

namespace lumetra::net {

/// What a request's head says about who sent it, noted one header field at a
/// time while the head is parsed: the decision needs no second pass over the
/// head and no copy of it.
class BrowserSigns {
 public:
  /// Notes one header field; the name is matched without regard to case.
  /// Inline, so that the fields it does not look at cost the poll path no
  /// more than a comparison of their name's length.
  void Note(std::string_view name, std::string_view value) {
    if (name.size() == 4 || name.size() == 6 || name.size() == 14) NoteField(name, value);
  }

  /// Why a server listening on `listening_port` refuses the request: one line
  /// of text, or empty when the request may be served. Refused are requests
  /// with an Origin field (any value), a Sec-Fetch-Site, -Mode, -Dest or
  /// -User field (any value), more than one Host field, or a Host that
  /// does not name a loopback host (127.x.y.z, [::1], localhost, localhost.)
  /// with, if it names one, the listening port. No Host at all is allowed.
  std::string_view Refusal(uint16_t listening_port) const;

  bool operator==(const BrowserSigns&) const = default;

 private:
  void NoteField(std::string_view name, std::string_view value);
  void NoteHost(std::string_view value);

  bool origin_ = false;
  bool fetch_metadata_ = false;   // a Sec-Fetch-Site, -Mode, -Dest or -User field
  uint8_t host_fields_ = 0;       // counts to 2 at most
  bool host_loopback_ = false;    // the last Host names a loopback host, with a well-formed port if any
  int32_t host_port_ = -1;        // the last Host's port; -1 when it names none
};

}  // namespace lumetra::net
