// SPDX-License-Identifier: ISC

#include "held_answer.h"

#include <utility>

namespace vali {

namespace {

void free_held_answer(void* cls) { drop_held_answer(static_cast<HeldAnswer*>(cls)); }

}

void drop_held_answer(HeldAnswer* answer)
{
    if (answer->budget != nullptr)
        release_bytes(*answer->budget, answer->charged);
    delete answer;
}

HeldAnswerPointer hold_answer(UploadBudget& budget, std::size_t bound)
{
    // Made before the charge, so that a failure to make it leaves none.
    HeldAnswerPointer answer(new HeldAnswer, &drop_held_answer);
    if (!reserve_bytes(budget, bound))
        return {nullptr, &drop_held_answer};
    answer->budget = &budget;
    answer->charged = bound;
    answer->text.reserve(bound);
    return answer;
}

void settle_answer(HeldAnswer& answer)
{
    std::string& text = answer.text;
    // Shrinking copies the text while its first block is still held: only
    // when the two together fit in what is charged.
    if (2 * text.size() <= text.capacity())
        text.shrink_to_fit();
    // With the byte after the text.
    const std::size_t holds = text.capacity() + 1;
    if (answer.budget != nullptr && holds < answer.charged) {
        release_bytes(*answer.budget, answer.charged - holds);
        answer.charged = holds;
    }
}

MHD_Result send_held_answer(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status,
    const char* content_type, HeldAnswerPointer answer)
{
    const std::string& text = answer->text;
    return send_owned_reply(
        connection, policy, status, content_type, text.data(), text.size(), &free_held_answer, answer.release());
}

}
