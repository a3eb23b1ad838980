// SPDX-License-Identifier: ISC

#include "multipart_upload.h"

#include <cstring>

namespace vali {

namespace {

constexpr char FILE_FIELD[] = "file";

// Called by the post processor with each piece of each part; a part's first
// piece has offset 0.
MHD_Result take_piece(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* filename,
    const char* /*content_type*/, const char* /*transfer_encoding*/, const char* data, std::uint64_t offset,
    std::size_t size)
{
    auto& request = *static_cast<Request*>(cls);
    if (key == nullptr || std::strcmp(key, FILE_FIELD) != 0)
        return MHD_YES;
    if (offset == 0) {
        UploadPart part;
        part.has_name = filename != nullptr;
        if (part.has_name)
            part.name = filename;
        part.begin = request.body.size;
        part.end = part.begin;
        const std::size_t growth = request.parts.size() == request.parts.capacity()
            ? (request.parts.capacity() + 1) * sizeof(UploadPart)
            : 0;
        if (!charge_request(request, growth + part.name.capacity())) {
            request.refusal = UploadRefusal::over_budget;
            return MHD_NO;
        }
        request.parts.push_back(std::move(part));
    }
    if (request.parts.empty())
        return MHD_YES;
    // Every file byte is a byte of the body, which the buffer holds.
    if (!append_to_body(request, data, size)) {
        request.refusal = UploadRefusal::too_large;
        return MHD_NO;
    }
    request.parts.back().end = request.body.size;
    return MHD_YES;
}

}

bool start_multipart(MHD_Connection* connection, Request& request)
{
    request.post_processor.reset(MHD_create_post_processor(connection, POST_PROCESSOR_BUFFER, &take_piece, &request));
    return request.post_processor != nullptr;
}

bool read_multipart(Request& request, const char* data, std::size_t size)
{
    if (MHD_post_process(request.post_processor.get(), data, size) == MHD_YES)
        return true;
    if (request.refusal == UploadRefusal::none)
        request.refusal = UploadRefusal::malformed;
    return false;
}

bool finish_multipart(Request& request)
{
    return MHD_destroy_post_processor(request.post_processor.release()) == MHD_YES;
}

}
