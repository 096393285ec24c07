#pragma once
// The request path as a connection's thread runs it, without the socket: the bytes are cut
// into lines, each line is handled by one session of the real session class on a real
// database, and every reply is checked for what a terminal relies on (one line, valid JSON,
// a well-formed reply). The fuzzer and the replay of its corpus share it.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelta::fuzz {

class RequestHarness {
public:
    // Makes a fresh embedded database with the small test data and a catalogue on it.
    RequestHarness();
    ~RequestHarness();
    RequestHarness(const RequestHarness&) = delete;
    RequestHarness& operator=(const RequestHarness&) = delete;

    // Feeds `bytes` to a new session as one connection's input and returns what is wrong with
    // its replies (nothing when they are sound). Lines longer than `maxLine` end the session
    // as they end a connection.
    std::vector<std::string> run(std::string_view bytes);

    static constexpr std::size_t maxLine = 4096;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// What is wrong with the text a session wrote for one line: nothing, or sentences.
std::vector<std::string> replyProblems(std::string_view replyText);

} // namespace zelta::fuzz
