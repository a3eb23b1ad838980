// SPDX-License-Identifier: ISC

#include "server_request.h"

#include <cstring>

namespace vali {

// Keeps two tallies of a request's hold on the upload budget: the body buffer carries its own
// charge, and `reserved` sums the rest. Room is charged before it is used, and release_request
// settles both.
bool charge_request(Request& request, std::size_t bytes)
{
    if (!reserve_bytes(*request.budget, bytes))
        return false;
    request.reserved += bytes;
    return true;
}

bool append_to_body(Request& request, const char* data, std::size_t size)
{
    UploadBuffer& body = request.body;
    if (size > body.capacity - body.size) {
        request.refusal = UploadRefusal::too_large;
        return false;
    }
    // Must precede the copy: another upload may reclaim pages past `writable`. At 65,000 bytes,
    // 1,000 more cross the 65,536 grain, so `writable` rises to 131,072, or to the capacity if
    // less.
    if (!charge_buffer(*request.budget, body, body.size + size)) {
        request.refusal = UploadRefusal::over_budget;
        return false;
    }
    std::memcpy(body.bytes.get() + body.size, data, size);
    body.size += size;
    return true;
}

bool make_room_for_parts(Request& request)
{
    std::vector<UploadPart>& parts = request.reader.parts;
    const std::size_t more = room_to_add(request.reader);
    if (!charge_request(request, more * sizeof(UploadPart))) {
        request.refusal = UploadRefusal::over_budget;
        return false;
    }
    request.parts_charged += more * sizeof(UploadPart);
    parts.reserve(parts.capacity() + more);
    return true;
}

void drop_parts(Request& request)
{
    // clear() would keep the storage after its charge is gone.
    std::vector<UploadPart>().swap(request.reader.parts);
    if (request.budget != nullptr)
        release_bytes(*request.budget, request.parts_charged);
    // `reserved` includes this charge; left in, release_request would give it back twice.
    request.reserved -= request.parts_charged;
    request.parts_charged = 0;
}

void drop_body(Request& request)
{
    if (request.budget != nullptr)
        give_back_buffer(*request.budget, request.body);
    request.body = UploadBuffer{};
}

void release_request(Request& request)
{
    drop_body(request);
    if (request.budget != nullptr)
        release_bytes(*request.budget, request.reserved);
    // Zeroed, so a repeated call releases nothing more.
    request.reserved = 0;
}

}
