// The multipart/mixed batch endpoint: each part an application/http request, answered in order.
#include "Codec.h"
#include "ServerImpl.h"

namespace vantor::testpeer {

namespace {

using Impl = GmailTestServer::Impl;
// Tested before any part is read, so a batch of 101 runs nothing. The error text spells out 100
// itself and must change along with this value.
constexpr std::size_t kMaxCalls = 100;

// One parsed part waiting to run. Collecting them all first means that an unreadable part rejects
// the whole batch before any call has taken effect.
struct InnerCall {
    std::string content_id;
    PeerRequest request;
};

// Google's answer to a batch it cannot read.
StoreError unreadable(const std::string& why) {
    return StoreError{400, "Failed to parse batch request, error: " + why + ". Received batch body: ", "badRequest"};
}

// "GET /gmail/v1/users/me/messages/x?format=full HTTP/1.1", headers, blank line, body. Only the
// path of the URL is allowed, as in Google's batch format.
std::optional<PeerRequest> parse_inner(std::string_view http) {
    while (http.starts_with("\r\n") || http.starts_with("\n")) http.remove_prefix(http.starts_with("\r\n") ? 2 : 1);
    // Without a line break the whole text is the request line, and headers and body stay empty.
    std::size_t eol = http.find('\n');
    std::string line = std::string(http.substr(0, eol));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) return std::nullopt;
    // The protocol version may be missing: "GET /x" gives the target "/x". Two spaces after the
    // method give an empty target, which is refused below.
    std::size_t sp2 = line.find(' ', sp1 + 1);
    PeerRequest req;
    req.method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    if (req.method.empty() || target.empty() || target[0] != '/') return std::nullopt;
    req.set_target(target);
    std::string_view rest = eol == std::string_view::npos ? std::string_view() : http.substr(eol + 1);
    auto [head, body] = mime::split_header_body(rest);
    for (auto& h : mime::parse_headers(head)) req.headers.emplace_back(h.name, h.value);
    req.body = std::string(body);
    // Trailing line breaks before the next delimiter are not part of a JSON body.
    while (!req.body.empty() && (req.body.back() == '\n' || req.body.back() == '\r')) req.body.pop_back();
    req.in_batch = true;
    return req;
}

// Angle brackets stay outermost: "<item1>" becomes "<response-item1>", and a bare "item1" becomes
// "response-item1".
std::string response_content_id(const std::string& id) {
    std::string v = codec::trim(id);
    if (v.size() >= 2 && v.front() == '<' && v.back() == '>') return "<response-" + v.substr(1, v.size() - 2) + ">";
    return "response-" + v;
}

// Works in two passes: the first turns every part into a request, the second runs them in order
// through Impl::handle and joins the answers. A failing call only fills its own slot with its
// status; the batch itself still answers 200.
void batch(Impl& s, Call& c) {
    std::string ctype = c.req.header("Content-Type");
    auto boundary = mime::header_param(ctype, "boundary");
    if (!codec::istarts_with(ctype, "multipart/") || !boundary || boundary->empty())
        throw StoreError{400, "Invalid batch request: multipart/mixed with a boundary expected"};
    // The request's own Content-Type is put back in front of the body, so the MIME parser sees a
    // complete message and knows the boundary.
    mime::Part whole = mime::parse_message("Content-Type: " + ctype + "\r\n\r\n" + c.req.body);
    if (whole.parts.empty()) throw StoreError{400, "Empty batch request"};
    if (whole.parts.size() > kMaxCalls)
        throw StoreError{400, "Too many requests in batch: " + std::to_string(whole.parts.size()) + " (at most 100)"};

    std::vector<InnerCall> calls;
    for (const auto& part : whole.parts) {
        InnerCall call;
        call.content_id = mime::header(part.headers, "Content-ID").value_or("");
        // A part without a Content-Type gives an empty string here and is refused too.
        if (codec::lower(mime::header_value_main(mime::header(part.headers, "Content-Type").value_or(""))) !=
            "application/http")
            throw unreadable("each part must have Content-Type: application/http");
        auto req = parse_inner(part.body);
        if (!req) throw unreadable("a part's request line must be a method and a URL path (no host)");
        // Headers of the outer request apply to every part that does not set them.
        for (const auto& [k, v] : c.req.headers) {
            // These headers describe the outer body or its transfer. Copied inward, they would
            // give a JSON part the multipart type and the length of the whole batch.
            if (codec::iequals(k, "Content-Type") || codec::iequals(k, "Content-Length") || codec::iequals(k, "Host") ||
                codec::iequals(k, "Transfer-Encoding") || codec::iequals(k, "Accept-Encoding"))
                continue;
            // A header that the part sets itself wins; one present but empty counts as unset and
            // gets the outer value appended. An outer Authorization header reaches the parts this
            // way.
            if (req->header(k).empty()) req->headers.emplace_back(k, v);
        }
        call.request = std::move(*req);
        calls.push_back(std::move(call));
    }

    std::string sep = "batch_" + codec::random_hex(12);
    std::string out;
    for (auto& call : calls) {
        PeerResponse inner;
        // A prefix test, so each batch path registered below is covered. It keeps handle from
        // re-entering this function, and the other parts still run.
        if (call.request.path.starts_with("/batch")) {
            Impl::send_error(inner, 400, "Nested batch requests are not allowed");
        } else {
            s.handle(call.request, inner);
        }
        // One dropped answer drops the whole batch response, while calls that already ran keep
        // their effects.
        if (inner.drop) {
            c.res.drop = true;
            return;
        }
        out += "--" + sep + "\r\n";
        out += "Content-Type: application/http\r\n";
        if (!call.content_id.empty()) out += "Content-ID: " + response_content_id(call.content_id) + "\r\n";
        out += "\r\n";
        out += "HTTP/1.1 " + std::to_string(inner.status) + " " + status_text(inner.status) + "\r\n";
        if (!inner.body.empty()) out += "Content-Type: " + inner.content_type + "\r\n";
        for (const auto& [k, v] : inner.headers) out += k + ": " + v + "\r\n";
        // Counts the inner body alone; the line break written after it belongs to the next
        // delimiter.
        out += "Content-Length: " + std::to_string(inner.body.size()) + "\r\n\r\n";
        out += inner.body + "\r\n";
    }
    out += "--" + sep + "--\r\n";
    c.res.status = 200;
    c.res.content_type = "multipart/mixed; boundary=" + sep;
    c.res.body = std::move(out);
}

}  // namespace

void add_batch_routes(std::vector<Route>& routes) {
    // All three paths share one handler, which does not look at which was used. The outer route
    // asks for no authentication; credentials travel to the inner calls with the copied headers.
    for (const char* p : {"^/batch/gmail/v1$", "^/batch$", "^/batch/calendar/v3$"})
        routes.push_back({"POST", std::regex(p), "batch", AuthKind::none, false, batch});
}

}  // namespace vantor::testpeer
