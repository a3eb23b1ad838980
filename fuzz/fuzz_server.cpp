// SPDX-License-Identifier: ISC

// libFuzzer target: a request to the server's own callbacks, through a
// libmicrohttpd daemon that reads it from a socket pair, cut into writes the
// input chooses. The first byte says what the rest is: a whole request as
// sent, or a body sent raw, as multipart/form-data with the boundary "b", or
// in chunks. Once the connection has closed, every byte the request took
// from the budget must be back. A multipart body is also given straight to
// the server's reader, cut as the writes are, which must read it as the
// plain split of the whole body does.

#include "check_upload.h"
#include "client_address.h"
#include "crypto_init.h"
#include "multipart_split_reference.h"
#include "server_routes.h"

#include <microhttpd.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr std::size_t HEAD_BYTES = 4;
constexpr std::size_t MAX_UPLOAD = std::size_t{256} * 1024;
// Enough rounds of the daemon for any input of libFuzzer's default size;
// more means the connection never ends.
constexpr int MAX_ROUNDS = 100000;

enum Mode : std::uint8_t { whole_request, raw_body, multipart_body, chunked_body, mode_count };

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_server: %s\n", what);
    std::abort();
}

struct Fuzzed {
    ServerContext context;
    MHD_Daemon* daemon = nullptr;
};

void quiet(void* /*cls*/, const char* /*format*/, va_list /*arguments*/) { }

Fuzzed& fuzzed()
{
    static Fuzzed* state = [] {
        auto* made = new Fuzzed;
        if (!initialise_crypto())
            fail("libcrypto cannot be set up");
        made->context.options.max_upload = MAX_UPLOAD;
        made->context.options.threads = 1;
        made->context.budget.limit = upload_budget_limit(1, MAX_UPLOAD);
        // Every connection comes from this proxy, so that X-Forwarded-For is read.
        made->context.options.trusted_proxies.push_back(*parse_address_range("127.0.0.1"));
        // No thread of its own: the daemon runs only when MHD_run is called,
        // so each write reaches it as a read of its own.
        made->daemon = MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
            &answer_request, &made->context, MHD_OPTION_EXTERNAL_LOGGER, &quiet, nullptr,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, std::size_t{32} * 1024, MHD_OPTION_URI_LOG_CALLBACK, &start_request,
            &made->context, MHD_OPTION_NOTIFY_COMPLETED, &finish_request, &made->context, MHD_OPTION_END);
        if (made->daemon == nullptr)
            fail("the daemon does not start");
        return made;
    }();
    return *state;
}

std::string request_for(Mode mode, const std::string& body)
{
    std::string head = "POST /check?name=f.igc HTTP/1.1\r\nHost: fuzz\r\nConnection: close\r\n";
    switch (mode) {
    case raw_body:
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    case multipart_body:
        return head + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " + std::to_string(body.size())
            + "\r\n\r\n" + body;
    case chunked_body: {
        std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
        // Chunks of a size the body's length chooses, so that they vary.
        const std::size_t chunk = 1 + body.size() % 97;
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            const std::string piece = body.substr(at, chunk);
            char size[32];
            (void)std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunked += size + piece + "\r\n";
        }
        return chunked + "0\r\n\r\n";
    }
    case whole_request:
    case mode_count:
        break;
    }
    return body;
}

bool same_part(const UploadPart& a, const UploadPart& b)
{
    return a.begin == b.begin && a.end == b.end && a.has_name == b.has_name && a.name_quoted == b.name_quoted
        && a.name_begin == b.name_begin && a.name_end == b.name_end;
}

void compare_readers(const std::string& body, const std::vector<std::size_t>& sizes)
{
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0, piece = 0; at < body.size(); ++piece) {
        at = std::min(body.size(), at + sizes[piece % sizes.size()]);
        cuts.push_back(at);
    }
    MultipartReader reader;
    std::vector<UploadPart> parts;
    const MultipartOutcome outcome = split_multipart(body, "b", parts);
    if (read_in_pieces(reader, body, "b", cuts) != outcome)
        fail("the reader and the split differ on a body");
    if (reader.delimiters != count_delimiters(body, "b"))
        fail("the reader and the split count other delimiters");
    if (outcome == MultipartOutcome::split
        && !std::equal(parts.begin(), parts.end(), reader.parts.begin(), reader.parts.end(), same_part))
        fail("the reader and the split find other parts");
}

// Reads what the daemon has answered; false once it has closed.
bool drain(int socket)
{
    char answer[4096];
    while (true) {
        const ssize_t got = read(socket, answer, sizeof answer);
        if (got > 0)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vali;
    if (size < HEAD_BYTES)
        return 0;
    Fuzzed& state = fuzzed();
    const auto mode = static_cast<Mode>(data[0] % mode_count);
    const std::string request
        = request_for(mode, std::string(reinterpret_cast<const char*>(data + HEAD_BYTES), size - HEAD_BYTES));
    // The three bytes after the mode set the writes' sizes: 1 to 64 bytes,
    // or now and then far more.
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < HEAD_BYTES; ++i)
        cuts.push_back(data[i] >= 0xF0 ? 16384 + data[i] : std::size_t{1} + data[i] % 64);
    if (mode == multipart_body)
        compare_readers(std::string(reinterpret_cast<const char*>(data + HEAD_BYTES), size - HEAD_BYTES), cuts);

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets) != 0)
        fail("no socket pair");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (MHD_add_connection(state.daemon, sockets[1], reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != MHD_YES)
        fail("the daemon does not take the connection");

    std::size_t sent = 0;
    bool written = false;
    bool open = true;
    int rounds = 0;
    for (std::size_t piece = 0; open && rounds < MAX_ROUNDS; ++piece, ++rounds) {
        if (sent < request.size()) {
            const std::size_t want = std::min(cuts[piece % cuts.size()], request.size() - sent);
            const ssize_t wrote = send(sockets[0], request.data() + sent, want, MSG_NOSIGNAL);
            if (wrote > 0)
                sent += static_cast<std::size_t>(wrote);
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                // The daemon closed its end: the rest is not read.
                sent = request.size();
        }
        if (sent == request.size() && !written) {
            (void)shutdown(sockets[0], SHUT_WR);
            written = true;
        }
        (void)MHD_run(state.daemon);
        open = drain(sockets[0]);
    }
    if (open)
        fail("the connection never ended");
    (void)close(sockets[0]);
    // The daemon lets go of a closed connection in a later round.
    for (int i = 0; i < 100 && state.context.requests_in_flight.load() != 0; ++i)
        (void)MHD_run(state.daemon);
    if (state.context.requests_in_flight.load() != 0)
        fail("a request never finished");
    if (state.context.budget.held != 0)
        fail("the budget is not back to zero");
    if (!state.context.budget.lent.empty())
        fail("a buffer was never given back");
    return 0;
}
