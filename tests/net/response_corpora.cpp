#include "response_corpora.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace lumetra::testing {

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- C sources (picohttpparser, http-parser) ----

void SkipBlanksAndComments(const std::string& src, std::size_t& pos) {
  while (pos < src.size()) {
    if (std::isspace(static_cast<unsigned char>(src[pos]))) {
      ++pos;
    } else if (src.compare(pos, 2, "/*") == 0) {
      pos = std::min(src.find("*/", pos + 2), src.size() - 2) + 2;
    } else if (src.compare(pos, 2, "//") == 0) {
      pos = std::min(src.find('\n', pos), src.size());
    } else {
      return;
    }
  }
}

// Reads the C string literal at `pos` (which holds its opening quote).
std::string ReadCLiteral(const std::string& src, std::size_t& pos) {
  std::string text;
  for (++pos; pos < src.size() && src[pos] != '"'; ++pos) {
    if (src[pos] != '\\') {
      text += src[pos];
      continue;
    }
    const char c = src[++pos];
    switch (c) {
      case 'r': text += '\r'; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'f': text += '\f'; break;
      case 'x': {
        int value = 0;
        while (HexValue(src[pos + 1]) >= 0) value = value * 16 + HexValue(src[++pos]);
        text += static_cast<char>(value);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int i = 0; i < 2 && src[pos + 1] >= '0' && src[pos + 1] <= '7'; ++i) {
            value = value * 8 + (src[++pos] - '0');
          }
          text += static_cast<char>(value);
        } else {
          text += c;  // \" \\ \'
        }
    }
  }
  ++pos;
  return text;
}

// Adjacent literals at `pos` joined, as the compiler joins them; nullopt when
// `pos` holds no literal.
std::optional<std::string> ReadLiterals(const std::string& src, std::size_t& pos) {
  SkipBlanksAndComments(src, pos);
  if (pos >= src.size() || src[pos] != '"') return std::nullopt;
  std::string text;
  while (pos < src.size() && src[pos] == '"') {
    text += ReadCLiteral(src, pos);
    SkipBlanksAndComments(src, pos);
  }
  return text;
}

// The arguments of the call whose "(" is just before `pos`, as source text.
std::vector<std::string> CallArguments(const std::string& src, std::size_t pos) {
  std::vector<std::string> arguments(1);
  for (int depth = 0; pos < src.size(); ++pos) {
    const char c = src[pos];
    if (c == '"') {
      const std::size_t start = pos;
      ReadCLiteral(src, pos);
      arguments.back() += src.substr(start, pos - start);
      --pos;
      continue;
    }
    if (c == ')' && depth == 0) break;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += c;
    }
  }
  return arguments;
}

std::optional<std::string> LiteralArgument(const std::string& argument) {
  std::size_t pos = 0;
  return ReadLiterals(argument, pos);
}

long IntArgument(const std::string& argument) {
  const std::string trimmed = std::regex_replace(argument, std::regex(R"(^\s+|\s+$)"), "");
  if (trimmed.rfind("sizeof", 0) == 0) return 1;  // "sizeof(...) - 1": a positive count
  return std::stol(trimmed);
}

// ---- llhttp markdown ----

// The escape rules of llhttp's markdown tests.
std::string UnescapeLlhttp(std::string block) {
  if (!block.empty() && block.back() == '\n') block.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\\' && i + 1 < block.size() && block[i + 1] == '\n') {
      ++i;
    } else if (block[i] == '\n') {
      joined += "\r\n";
    } else {
      joined += block[i];
    }
  }
  std::string raw;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char next = i + 1 < joined.size() ? joined[i + 1] : '\0';
    if (joined[i] != '\\') {
      raw += joined[i];
    } else if (next == 'r' || next == 'n' || next == 't' || next == 'f') {
      raw += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : '\f';
      ++i;
    } else if (next == 'x' && i + 3 < joined.size() && HexValue(joined[i + 2]) >= 0 &&
               HexValue(joined[i + 3]) >= 0) {
      raw += static_cast<char>(HexValue(joined[i + 2]) * 16 + HexValue(joined[i + 3]));
      i += 3;
    } else {
      raw += '\\';
    }
  }
  return raw;
}

struct LoggedMessage {
  int status = -1;
  std::string body;
  bool complete = false;
  bool chunked = false;
  bool failed = false;  // an error came while this message was incomplete
};

// Fills `reply` from the expected callback trace of one llhttp case.
void JudgeLlhttpLog(const std::string& log, CorpusReply& reply) {
  std::vector<LoggedMessage> messages;
  std::istringstream lines(log);
  static const std::regex kStatus(R"(headers complete status=(\d+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (line.find(" message begin") != std::string::npos) {
      messages.emplace_back();
    } else if (messages.empty()) {
      continue;
    } else if (std::regex_search(line, match, kStatus)) {
      messages.back().status = std::stoi(match[1]);
    } else if (const std::size_t span = line.find("span[body]="); span != std::string::npos) {
      const std::string value = line.substr(span + 11);
      if (value == "lf") messages.back().body += '\n';
      else if (value == "cr") messages.back().body += '\r';
      else messages.back().body += value.substr(1, value.size() - 2);
    } else if (line.find(" message complete") != std::string::npos) {
      messages.back().complete = true;
    } else if (line.find(" chunk header") != std::string::npos) {
      messages.back().chunked = true;
    } else if (line.find(" error code=") != std::string::npos) {
      messages.back().failed = !messages.back().complete;
    }
  }
  for (const LoggedMessage& message : messages) {
    if (message.failed) break;
    if (message.status == 100 && message.complete) continue;  // we skip it too
    if (message.status < 0) break;
    reply.verdict = CorpusReply::Verdict::kValid;
    reply.status = message.status;
    reply.body = message.body;
    reply.complete_without_close = message.complete;
    reply.chunked = message.chunked;
    return;
  }
  reply.verdict = CorpusReply::Verdict::kInvalid;
}

}  // namespace

std::vector<CorpusReply> ReadLlhttpReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  const std::filesystem::path dir = std::filesystem::path(corpora_dir) / "llhttp/test/response";
  if (!std::filesystem::is_directory(dir)) return replies;
  static const std::regex kType(R"re("type":\s*"([^"]+)")re");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::istringstream lines(ReadFile(entry.path()));
    std::string heading, meta, block, fence;
    CorpusReply reply;
    for (std::string line; std::getline(lines, line);) {
      if (fence.empty() && line.rfind("#", 0) == 0) {
        heading = line.substr(line.find_first_not_of("# "));
      } else if (fence.empty() && line.rfind("<!-- meta=", 0) == 0) {
        meta = line;
      } else if (fence.empty() && (line == "```http" || line == "```log")) {
        fence = line;
        block.clear();
      } else if (!fence.empty() && line == "```") {
        std::smatch type;
        const bool strict = std::regex_search(meta, type, kType) && type[1] == "response" &&
                            meta.find("skipBody") == std::string::npos;
        if (fence == "```http") {
          reply = CorpusReply{};
          reply.name = "llhttp " + entry.path().filename().string() + ": " + heading;
          reply.raw = UnescapeLlhttp(block);
        } else if (strict) {
          JudgeLlhttpLog(block, reply);
          replies.push_back(reply);
        }
        fence.clear();
      } else if (!fence.empty()) {
        block += line + "\n";
      }
    }
  }
  return replies;
}

std::vector<CorpusReply> ReadPicoHeadReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  const std::string src = ReadFile(std::filesystem::path(corpora_dir) / "picohttpparser/test.c");
  const std::size_t begin = src.find("static void test_response(void)");
  const std::size_t end = src.find("#undef PARSE", begin);
  if (begin == std::string::npos || end == std::string::npos) return replies;
  static const std::regex kStatusCheck(R"(ok\(status == (\d+)\))");
  for (std::size_t at = src.find("PARSE(", begin); at < end; at = src.find("PARSE(", at + 1)) {
    const std::vector<std::string> arguments = CallArguments(src, at + 6);
    const std::optional<std::string> raw = arguments.size() == 4 ? LiteralArgument(arguments[0]) : std::nullopt;
    if (!raw) continue;  // the macro's own definition
    CorpusReply reply;
    reply.name = "picohttpparser test_response: " + LiteralArgument(arguments[3]).value_or("?");
    reply.head_only = true;
    reply.raw = *raw;
    const long expected = IntArgument(arguments[2]);
    reply.verdict = expected == 0    ? CorpusReply::Verdict::kValid
                    : expected == -1 ? CorpusReply::Verdict::kInvalid
                                     : CorpusReply::Verdict::kIncomplete;
    // The status the lines after the call check, up to the next call.
    const std::size_t next = std::min(src.find("PARSE(", at + 1), end);
    std::smatch match;
    const std::string checks = src.substr(at, next - at);
    if (std::regex_search(checks, match, kStatusCheck)) reply.status = std::stoi(match[1]);
    replies.push_back(reply);
  }
  return replies;
}

std::vector<CorpusReply> ReadPicoChunkedReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  const std::string src = ReadFile(std::filesystem::path(corpora_dir) / "picohttpparser/test.c");
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  int number = 0;
  for (const std::string call : {"chunked_test_runners[i](", "test_chunked_failure("}) {
    for (std::size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
      const std::vector<std::string> arguments = CallArguments(src, at + call.size());
      const bool failure = arguments.size() == 3;
      if (arguments.size() != 5 && !failure) continue;
      const std::optional<std::string> encoded = LiteralArgument(arguments[failure ? 1 : 2]);
      if (!encoded) continue;  // a definition, not a call
      CorpusReply reply;
      reply.name = "picohttpparser chunked #" + std::to_string(++number);
      reply.raw = head + *encoded;
      reply.status = 200;
      reply.chunked = true;
      const long expected = IntArgument(arguments.back());
      if (failure) {
        reply.verdict = expected == -1 ? CorpusReply::Verdict::kInvalid : CorpusReply::Verdict::kIncomplete;
      } else {
        const bool consume_trailer = IntArgument(arguments[1]) == 1;
        reply.body = LiteralArgument(arguments[3]).value_or("");
        // Complete once the empty line after the trailers has come.
        reply.complete_without_close = consume_trailer ? expected >= 0 : expected > 0;
      }
      replies.push_back(reply);
    }
  }
  return replies;
}

std::vector<CorpusReply> ReadHttpParserReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  const std::string src = ReadFile(std::filesystem::path(corpora_dir) / "http-parser/test.c");
  const std::size_t begin = src.find("const struct message responses[] =");
  const std::size_t end = src.find("\n};", begin);
  if (begin == std::string::npos || end == std::string::npos) return replies;
  const std::string table = src.substr(begin, end - begin);
  static const std::regex kDefine(R"(#define (\w+) \d+)");
  std::vector<std::pair<std::string, std::size_t>> starts;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), kDefine); it != std::sregex_iterator(); ++it) {
    starts.emplace_back((*it)[1], static_cast<std::size_t>(it->position()));
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t stop = i + 1 < starts.size() ? starts[i + 1].second : table.size();
    const std::string entry = table.substr(starts[i].second, stop - starts[i].second);
    std::smatch match;
    const auto field = [&](const std::string& name) -> std::optional<std::string> {
      if (!std::regex_search(entry, match, std::regex("\\." + name + "\\s*="))) return std::nullopt;
      std::size_t pos = static_cast<std::size_t>(match.position() + match.length());
      return ReadLiterals(entry, pos);
    };
    CorpusReply reply;
    reply.name = "http-parser responses[]: " + starts[i].first;
    reply.raw = field("raw").value_or("");
    reply.body = field("body").value_or("");
    if (std::regex_search(entry, match, std::regex(R"(\.status_code\s*=\s*(\d+))"))) {
      reply.status = std::stoi(match[1]);
    }
    if (std::regex_search(entry, match, std::regex(R"(\.should_keep_alive\s*=\s*(TRUE|FALSE))"))) {
      reply.keep_alive = match[1] == "TRUE";
    }
    reply.complete_without_close = entry.find("message_complete_on_eof= TRUE") == std::string::npos;
    reply.chunked = entry.find("num_chunks_complete") != std::string::npos;
    replies.push_back(reply);
  }
  return replies;
}

}  // namespace lumetra::testing
