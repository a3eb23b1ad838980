// SPDX-License-Identifier: ISC

#pragma once

#include "http_reply.h"
#include "upload_budget.h"

#include <microhttpd.h>

#include <cstddef>
#include <memory>
#include <string>

namespace vali {

// An answer built once, in the buffer its response then owns, and the bytes
// of the budget it is charged until libmicrohttpd is done with it.
struct HeldAnswer {
    // cppcheck-suppress unusedStructMember
    std::string text;
    UploadBudget* budget = nullptr;
    std::size_t charged = 0;
};

// Gives back the answer's charge and frees it.
void drop_held_answer(HeldAnswer* answer);

using HeldAnswerPointer = std::unique_ptr<HeldAnswer, decltype(&drop_held_answer)>;

// An empty answer with room for `bound` bytes, charged them before the room
// is taken; null when the budget cannot hold them now.
HeldAnswerPointer hold_answer(UploadBudget& budget, std::size_t bound);

// Once the answer is built: cuts its charge to the memory its text holds.
void settle_answer(HeldAnswer& answer);

// Queues the answer with `status`, without a copy; its charge goes with it.
MHD_Result send_held_answer(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status,
    const char* content_type, HeldAnswerPointer answer);

}
