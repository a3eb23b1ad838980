// SPDX-License-Identifier: ISC

#include "reason_values.h"

#include "vali-pelmora.h"
#include "verdict_text.h"

#include <algorithm>
#include <iterator>

namespace vali {

// The C interface's values are fixed for good, whatever order the library's
// reasons are declared in; a switch, so that a reason added to the library
// and not here stops the build.
int reason_value(Reason reason)
{
    switch (reason) {
    case Reason::valid:
        return VALI_REASON_VALID;
    case Reason::cannot_open:
        return VALI_REASON_CANNOT_OPEN;
    case Reason::read_error:
        return VALI_REASON_READ_ERROR;
    case Reason::bad_g_record:
        return VALI_REASON_BAD_G_RECORD;
    case Reason::no_signature:
        return VALI_REASON_NO_SIGNATURE;
    case Reason::short_signature:
        return VALI_REASON_SHORT_SIGNATURE;
    case Reason::wrong_key:
        return VALI_REASON_WRONG_KEY;
    case Reason::digestinfo:
        return VALI_REASON_DIGESTINFO;
    case Reason::extra_payload:
        return VALI_REASON_EXTRA_PAYLOAD;
    case Reason::bad_payload:
        return VALI_REASON_BAD_PAYLOAD;
    case Reason::content_changed:
        return VALI_REASON_CONTENT_CHANGED;
    case Reason::content_appended:
        return VALI_REASON_CONTENT_APPENDED;
    case Reason::internal_error:
        break;
    }
    return VALI_REASON_INTERNAL_ERROR;
}

bool reason_of_value(int value, Reason& reason)
{
    constexpr Reason REASONS[] = {Reason::valid, Reason::cannot_open, Reason::read_error, Reason::bad_g_record,
        Reason::no_signature, Reason::short_signature, Reason::wrong_key, Reason::digestinfo, Reason::extra_payload,
        Reason::bad_payload, Reason::content_changed, Reason::content_appended, Reason::internal_error};
    const auto* found = std::find_if(
        std::begin(REASONS), std::end(REASONS), [value](Reason candidate) { return reason_value(candidate) == value; });
    if (found == std::end(REASONS))
        return false;
    reason = *found;
    return true;
}

const char* code_of_value(int value)
{
    // Another maker's log is a way of showing a verdict, not a reason the
    // library's check finds.
    if (value == VALI_REASON_OTHER_MAKER)
        return "other-maker";
    Reason reason{};
    return reason_of_value(value, reason) ? reason_code(reason) : nullptr;
}

}
