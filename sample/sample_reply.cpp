/*
 * Turns the text of a request head into the complete bytes of a reply. ParseRequestHead splits the
 * head into fields or gives nothing, Answer tests the result in a fixed order, and Make assembles
 * the status line, headers and body. For a successful GET, QuoteText derives symbol and price from
 * the target alone. No state is kept between calls, so equal requests get equal replies.
 */
#include "sample/sample_reply.hpp"

#include <cstdint>
#include <cstdio>

namespace lumetra::sample {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True when the comma-separated `list` holds `token` (letter case aside).
bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    // Without a comma, substr takes the whole rest and the loop ends after this last item.
    const size_t comma = list.find(',');
    if (SameLetters(Trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The value of the first `name`=value pair of `query`; empty when there is none.
std::string_view QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    // A pair as long as the rest has no "&" behind it, and removing one more character would run
    // past the end. In "a=1&symbol=eur", the first pass drops four characters and the second
    // returns "eur".
    if (pair.size() == query.size()) break;
    query.remove_prefix(pair.size() + 1);
  }
  return {};
}

// A price between 0.5000 and 2.4999 that only the symbol decides (FNV-1a).
std::string MadeUpPrice(std::string_view symbol) {
  uint32_t hash = 2166136261u;
  // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
  // change the price between platforms.
  for (const char c : symbol) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // The remainder is 0 to 19999, so the sum is 5000 to 24999. A remainder of 5007 gives 10007,
  // printed as "1.0007"; the padding to four digits keeps the zeros.
  const unsigned ten_thousandths = 5000 + hash % 20000;
  char price[16];
  std::snprintf(price, sizeof price, "%u.%04u", ten_thousandths / 10000, ten_thousandths % 10000);
  return price;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    default: return "Request Header Fields Too Large";  // 431
  }
}

Reply Make(int status, const std::string& body, bool keep_open, const char* extra_header = "") {
  Reply reply;
  reply.status = status;
  reply.keep_open = keep_open;
  // The connection's log line cuts the status out from the tenth character to the first CRLF, so
  // it relies on the nine characters of "HTTP/1.1 ". An `extra_header` must bring its own CRLF.
  reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n" + extra_header +
                (keep_open ? "" : "Connection: close\r\n") + "\r\n" + body;
  return reply;
}

}  // namespace

std::optional<RequestHead> ParseRequestHead(std::string_view head) {
  const size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // Rejects a line with no space, an empty method, a single space or an empty target. "GET /q
  // HTTP/1.1" has its spaces at 3 and 6, so the target is the two characters from 4.
  if (first == std::string_view::npos || first == 0 || last == first + 1 || last == first) return std::nullopt;
  RequestHead request;
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, last - first - 1);
  request.version = line.substr(last + 1);
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") return std::nullopt;
  if (request.target.find(' ') != std::string::npos) return std::nullopt;

  // HTTP/1.1 stays open by default and HTTP/1.0 closes; a Connection header below can override
  // either.
  bool close = request.version == "HTTP/1.0";
  std::string_view fields = head.substr(line_end + 2);
  while (!fields.empty()) {
    const size_t end = fields.find("\r\n");
    const std::string_view field = fields.substr(0, end);
    // Removed before the field is examined, so that the `continue` for a line without a colon,
    // such as the blank one, still moves on.
    fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 2);
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = Trim(field.substr(colon + 1));
    if (SameLetters(name, "Connection")) {
      if (HasToken(value, "close")) close = true;
      // Tested second, so keep-alive wins when one header names both.
      if (HasToken(value, "keep-alive")) close = false;
    } else if (SameLetters(name, "Transfer-Encoding") ||
               (SameLetters(name, "Content-Length") && value != "0")) {
      request.has_body = true;
    }
  }
  request.keep_alive = !close;
  return request;
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (c < 0x20 || c > 0x7e) c = '?';
  return shown;
}

std::string QuoteText(std::string_view target) {
  const size_t question = target.find('?');
  const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
  std::string symbol;
  // The cut to 16 comes before the filter, so dropped characters count too. Nothing is
  // percent-decoded: "eur%2Fusd" becomes "EUR2FUSD".
  for (const char c : QueryValue(query, "symbol").substr(0, 16)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (kept) symbol += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (symbol.empty()) symbol = "SAMPLE";
  return symbol + " " + MadeUpPrice(symbol) + " sample quote for " + Printable(target) + "\n";
}

Reply Answer(const std::optional<RequestHead>& head) {
  // Must come first, as the later tests read `head`. Each error reply closes the connection, so a
  // body that was never read cannot be taken for the next request.
  if (!head) return Make(400, "Bad Request\n", false);
  if (head->method != "GET") return Make(405, "Only GET is answered here\n", false, "Allow: GET\r\n");
  if (head->has_body) return Make(400, "A GET carries no body here\n", false);
  if (head->target.size() > kTargetLimit) return Make(414, "URI Too Long\n", false);
  // The relay hands a reply out without its first character: a line feed for it to drop.
  return Make(200, "\n" + QuoteText(head->target), head->keep_alive);
}

Reply AnswerOversizedHead() { return Make(431, "Request Header Fields Too Large\n", false); }

}  // namespace lumetra::sample
