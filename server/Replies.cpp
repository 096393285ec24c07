#include "server/Replies.h"

#include "text/Utf8.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cstring>

namespace zelta::server {

namespace json = boost::json;

namespace {

// Texts of an error's data come from anywhere too.
json::value validTexts(const json::value& v) {
    switch (v.kind()) {
    case json::kind::string:
        return json::string(text::validUtf8(v.get_string()));
    case json::kind::array: {
        json::array out;
        for (const auto& e : v.get_array())
            out.push_back(validTexts(e));
        return out;
    }
    case json::kind::object: {
        json::object out;
        for (const auto& m : v.get_object())
            out[text::validUtf8(m.key())] = validTexts(m.value());
        return out;
    }
    default:
        return v;
    }
}

void appendResultValue(ReplyBuffer& b, Result& r) {
    if (r.json.empty()) {
        b.append(json::serialize(r.value));
        return;
    }
    // A raw line feed would end the reply line early. In valid JSON it can only be
    // whitespace between tokens, so a space means the same. (memchr: the text may be a whole
    // menu's megabytes, and seldom holds one.)
    char* const end = r.json.data() + r.json.size();
    for (char* p = r.json.data();
         (p = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))); ++p)
        *p = ' ';
    b.append(std::move(r.json));
}

} // namespace

ReplyBuffer errorBody(int code, std::string_view message, const json::value& data) {
    ReplyBuffer b;
    b.append("\"error\":");
    // Messages come from anywhere (the database's own texts included); the reply must stay
    // valid UTF-8.
    json::object error{{"code", code}, {"message", text::validUtf8(message)}};
    if (!data.is_null())
        error["data"] = validTexts(data);
    b.append(json::serialize(error));
    return b;
}

void appendReply(ReplyBuffer& out, std::string_view before, const json::value& id,
                 ReplyBuffer&& body) {
    out.append(before);
    out.append("{\"jsonrpc\":\"2.0\",\"id\":");
    out.append(json::serialize(id));
    out.append(",");
    out.append(std::move(body));
    out.append("}");
}

ReplyBuffer resultBody(const MethodSpec& m, Result&& r, Arguments& args) {
    ReplyBuffer b;
    b.append("\"result\":");
    const bool returnsArguments = std::any_of(m.args.begin(), m.args.end(), [](const ArgSpec& a) {
        return a.direction != ArgDirection::In;
    });
    if (!returnsArguments) {
        if (m.result)
            appendResultValue(b, r);
        else
            b.append("null");
        return b;
    }
    b.append("{");
    const char* separator = "";
    if (m.result) {
        b.append("\"result\":");
        appendResultValue(b, r);
        separator = ",";
    }
    for (std::size_t i = 0; i < m.args.size(); ++i) {
        if (m.args[i].direction == ArgDirection::In)
            continue;
        b.append(separator);
        b.append(json::serialize(json::string_view(m.args[i].name)));
        b.append(":");
        b.append(i < args.size() ? json::serialize(args[i]) : std::string("null"));
        separator = ",";
    }
    b.append("}");
    return b;
}

std::string mebibytes(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace zelta::server
