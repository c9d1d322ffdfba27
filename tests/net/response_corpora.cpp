/*
 * Turns the test sources of llhttp, picohttpparser and http-parser into lists of CorpusReply
 * records. Each reader finds its cases in the text of the corpus, takes out the raw bytes and
 * derives the expected result from what stands beside them: a callback log, the arguments of a
 * call or the fields of a table. No corpus code is run; the work is done by text search and
 * regular expressions. Text that does not fit a reader's pattern can be passed over without a
 * report, so callers should check that enough cases came back.
 */
#include "response_corpora.hpp"

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/http_corpora.hpp"

namespace lumetra::testing {

namespace {

// A trace can hold several messages, such as a 100 followed by a 200, so each gets its own record.
// The status stays -1 when the headers never completed.
struct LoggedMessage {
  int status = -1;
  std::string body;
  bool complete = false;
  bool chunked = false;
  bool failed = false;  // an error came while this message was incomplete
};

// Fills `reply` from the expected callback trace of one llhttp case.
void JudgeLlhttpLog(const std::string& log, CorpusReply& reply) {
  // Works in two passes: the lines are first gathered by message, then the first message that
  // counts decides the verdict.
  std::vector<LoggedMessage> messages;
  std::istringstream lines(log);
  static const std::regex kStatus(R"(headers complete status=(\d+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (line.find(" message begin") != std::string::npos) {
      messages.emplace_back();
    } else if (messages.empty()) {
      // Lines ahead of the first "message begin" belong to no message, and skipping them keeps
      // back() from being called on an empty vector.
      continue;
    } else if (std::regex_search(line, match, kStatus)) {
      messages.back().status = std::stoi(match[1]);
    } else if (const std::size_t span = line.find("span[body]="); span != std::string::npos) {
      // The marker is 11 characters long. Behind it stands either the bare word lf or cr, meaning
      // one line-end byte, or text in quotes, which are stripped: a quoted hello is 7 characters,
      // of which 5 are kept. A body that really reads "lf" comes in quotes and so is not mistaken
      // for a line end.
      const std::string value = line.substr(span + 11);
      if (value == "lf") messages.back().body += '\n';
      else if (value == "cr") messages.back().body += '\r';
      else messages.back().body += value.substr(1, value.size() - 2);
    } else if (line.find(" message complete") != std::string::npos) {
      messages.back().complete = true;
    } else if (line.find(" chunk header") != std::string::npos) {
      messages.back().chunked = true;
    } else if (line.find(" error code=") != std::string::npos) {
      // An error after the message was complete concerns the bytes behind it and does not spoil
      // the message.
      messages.back().failed = !messages.back().complete;
    }
  }
  for (const LoggedMessage& message : messages) {
    // Tested before the status, so a reply that goes wrong in its body is invalid even though its
    // headers gave a 200.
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
  // Reached when there is nothing to judge: no message began, one failed or never completed its
  // headers, or there were only complete 100 replies.
  reply.verdict = CorpusReply::Verdict::kInvalid;
}

}  // namespace

std::vector<CorpusReply> ReadLlhttpReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  for (const LlhttpCase& c : ReadLlhttpCases(std::filesystem::path(corpora_dir) / "llhttp/test/response")) {
    if (c.type != "response" || c.skip_body) continue;
    CorpusReply reply;
    // Gives names such as "llhttp sample.md: RTSP response". The list of known differences in the
    // parser test uses them as keys, so a change of this form would detach its entries.
    reply.name = "llhttp " + c.file.filename().string() + ": " + c.heading;
    reply.raw = c.bytes;
    JudgeLlhttpLog(c.log, reply);
    replies.push_back(reply);
  }
  return replies;
}

std::vector<CorpusReply> ReadPicoHeadReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  static const std::regex kStatusCheck(R"(ok\(status == (\d+)\))");
  for (const PicoParseCall& call :
       ReadPicoParseCalls(std::filesystem::path(corpora_dir) / "picohttpparser/test.c", "test_response")) {
    CorpusReply reply;
    reply.name = "picohttpparser test_response: " + call.comment;
    reply.head_only = true;
    reply.raw = call.bytes;
    // Here 0 stands for a head that parses and -1 for an error; any other value means that the
    // head is still partial.
    reply.verdict = call.expected == 0    ? CorpusReply::Verdict::kValid
                    : call.expected == -1 ? CorpusReply::Verdict::kInvalid
                                          : CorpusReply::Verdict::kIncomplete;
    std::smatch match;
    // Without a status check beside the call the status stays -1, which means that it is not
    // judged.
    if (std::regex_search(call.checks, match, kStatusCheck)) reply.status = std::stoi(match[1]);
    replies.push_back(reply);
  }
  return replies;
}

std::vector<CorpusReply> ReadPicoChunkedReplies(const std::string& corpora_dir) {
  std::vector<CorpusReply> replies;
  const std::string src = ReadCorpusFile(std::filesystem::path(corpora_dir) / "picohttpparser/test.c");
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  int number = 0;
  // Both spellings end with the opening parenthesis, so the arguments start right behind the
  // match. The first form takes five, with the encoded text at index 2 and the decoded at 3; the
  // failure form takes three, with the encoded text at index 1. In both the expected result comes
  // last.
  for (const std::string call : {"chunked_test_runners[i](", "test_chunked_failure("}) {
    for (std::size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
      const std::vector<std::string> arguments = CallArguments(src, at + call.size());
      const bool failure = arguments.size() == 3;
      if (arguments.size() != 5 && !failure) continue;
      const std::optional<std::string> encoded = LiteralArgument(arguments[failure ? 1 : 2]);
      if (!encoded) continue;  // a definition, not a call
      CorpusReply reply;
      // Counts just the cases that were kept, in the order of the search. The known differences
      // name a case by this number, so another order or filter would shift it.
      reply.name = "picohttpparser chunked #" + std::to_string(++number);
      reply.raw = head + *encoded;
      reply.status = 200;
      reply.chunked = true;
      const long expected = IntArgument(arguments.back());
      if (failure) {
        reply.verdict = expected == -1 ? CorpusReply::Verdict::kInvalid : CorpusReply::Verdict::kIncomplete;
      } else {
        // The expected result counts the bytes left undecoded. Without trailer handling the
        // decoder stops right after the last chunk, so 0 means that the closing empty line is
        // still to come, and a number above 0 that something follows.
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
  const std::string src = ReadCorpusFile(std::filesystem::path(corpora_dir) / "http-parser/test.c");
  const std::size_t begin = src.find("const struct message responses[] =");
  // Should the table's start not be found, this search begins at npos and fails too, so the check
  // below covers both.
  const std::size_t end = src.find("\n};", begin);
  if (begin == std::string::npos || end == std::string::npos) return replies;
  const std::string table = src.substr(begin, end - begin);
  static const std::regex kDefine(R"(#define (\w+) \d+)");
  std::vector<std::pair<std::string, std::size_t>> starts;
  for (auto it = std::sregex_iterator(table.begin(), table.end(), kDefine); it != std::sregex_iterator(); ++it) {
    starts.emplace_back((*it)[1], static_cast<std::size_t>(it->position()));
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // An entry runs from its #define to the next one, and the last entry to the end of the table.
    const std::size_t stop = i + 1 < starts.size() ? starts[i + 1].second : table.size();
    const std::string entry = table.substr(starts[i].second, stop - starts[i].second);
    std::smatch match;
    // Overwrites the shared `match`, so a result held there has to be used before the next call.
    // Asking for the equals sign after the name keeps "body" from matching a longer field such as
    // ".body_size =".
    const auto field = [&](const std::string& name) -> std::optional<std::string> {
      if (!std::regex_search(entry, match, std::regex("\\." + name + "\\s*="))) return std::nullopt;
      std::size_t pos = static_cast<std::size_t>(match.position() + match.length());
      return ReadCStringLiterals(entry, pos);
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
    // Compares text, including the spacing before TRUE, so an entry without exactly these
    // characters counts as complete before any close.
    reply.complete_without_close = entry.find("message_complete_on_eof= TRUE") == std::string::npos;
    reply.chunked = entry.find("num_chunks_complete") != std::string::npos;
    replies.push_back(reply);
  }
  return replies;
}

}  // namespace lumetra::testing
