// SPDX-License-Identifier: ISC

#include "access_log.h"

#include <gtest/gtest.h>

namespace vali {

namespace {

using namespace std::chrono_literals;

// The known record the tests start from; they change fields in their own copy, so each expected
// line differs only there.
AccessRecord record()
{
    AccessRecord record;
    // The 7 ms must come out padded to three digits, as ".007Z".
    record.time = std::chrono::system_clock::from_time_t(1797757200) + 7ms;
    record.peer = "127.0.0.1:51000";
    record.method = "POST";
    record.path = "/check";
    record.status = 200;
    record.verdict = "content-changed";
    record.bytes = 1048576;
    record.milliseconds = 3;
    record.ref = "0badf00d-17";
    return record;
}

TEST(AccessLog, WritesOneLineOfNineFields)
{
    EXPECT_EQ(access_log_line(record()),
        "2026-12-20T09:00:00.007Z 127.0.0.1:51000 POST /check 200 content-changed 1048576 3 0badf00d-17\n");
}

TEST(AccessLog, WritesADashForWhatIsNotKnown)
{
    AccessRecord unknown = record();
    unknown.method = "";
    unknown.status = 0;
    unknown.verdict = "";
    // Zero bytes is a real count and stays "0", whereas a zero status becomes a dash.
    unknown.bytes = 0;
    unknown.ref = "";
    EXPECT_EQ(access_log_line(unknown), "2026-12-20T09:00:00.007Z 127.0.0.1:51000 - /check - - 0 3 -\n");
}

TEST(AccessLog, KeepsTextFromThePeerInItsField)
{
    AccessRecord odd = record();
    odd.method = "GET\r\n";
    // A raw space would add a field and a raw line feed would split the record. The backslash is
    // doubled so that it can't be mistaken for the start of an escape.
    odd.path = "/a b\nc\\\xff";
    EXPECT_EQ(access_log_line(odd),
        "2026-12-20T09:00:00.007Z 127.0.0.1:51000 GET\\r\\n /a\\x20b\\nc\\\\\\xff 200 content-changed 1048576 3 "
        "0badf00d-17\n");
}

}

}
