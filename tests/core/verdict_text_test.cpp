// SPDX-License-Identifier: ISC

#include "memory_file.h"
#include "test_signer.h"
#include "verdict.h"
#include "verdict_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vali {

namespace {

using namespace std::string_literals;

std::string hex(const Bytes& bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0x0F];
    }
    return text;
}

const std::string STREAM = "AXCT001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\n";
const std::string ADDED = "B1015134712360N00823470EA0123801260\r\n";

TEST(VerdictJson, WritesEveryFieldInOrder)
{
    const std::string log = STREAM + ADDED + g_records(sign_payload(sha1(STREAM), key_path("test_key.pem")));
    const std::string_view path = "logs/a.igc";
    const std::string_view earlier = "logs/first.igc";
    EXPECT_EQ(verdict_json(validate_bytes(log.data(), log.size()), &path, &earlier),
        "{\"path\": \"logs/a.igc\", \"verdict\": \"failed\", \"reason\": \"other-maker\", "
        "\"cause\": \"content-appended\", \"detail\": \"not checked: a log of maker XCT, which this validator "
        "cannot check; check it with that maker's validator\", \"advice\": \"Check the log with the validator of "
        "the maker that its A record names.\", \"line\": 4, \"maker\": \"XCT\", \"recorder\": \"XCT001\", "
        "\"date\": \"2026-08-15\", \"pilot\": null, \"competition_id\": null, \"glider_id\": null, "
        "\"glider_type\": null, \"same_as\": \"logs/first.igc\", \"signed_sha1\": \""
            + hex(sha1(STREAM + ADDED)) + "\", \"key\": \"test_key.pub\"}");

    const std::string valid = STREAM + g_records(sign_payload(sha1(STREAM), key_path("test_key.pem")));
    EXPECT_EQ(verdict_json(validate_bytes(valid.data(), valid.size()), nullptr),
        "{\"path\": null, \"verdict\": \"valid\", \"reason\": null, \"cause\": null, \"detail\": \"signed "
        "with key test_key.pub\", \"advice\": null, \"line\": null, \"maker\": \"XCT\", \"recorder\": "
        "\"XCT001\", \"date\": \"2026-08-15\", \"pilot\": null, \"competition_id\": null, \"glider_id\": null, "
        "\"glider_type\": null, \"same_as\": null, \"signed_sha1\": \""
            + hex(sha1(STREAM)) + "\", \"key\": \"test_key.pub\"}");

    const std::string unfinished = "B1\r\nG0x\r\n";
    EXPECT_EQ(verdict_json(validate_bytes(unfinished.data(), unfinished.size()), nullptr),
        "{\"path\": null, \"verdict\": \"failed\", \"reason\": \"bad-g-record\", \"cause\": null, "
        "\"detail\": \"line 2: a G record holds the character 'x', which is not an upper-case hexadecimal "
        "digit\", \"advice\": \"The signature at the end of the log was changed or cut short: download the log "
        "from the recorder again.\", \"line\": 2, \"maker\": null, \"recorder\": null, \"date\": null, "
        "\"pilot\": null, \"competition_id\": null, \"glider_id\": null, \"glider_type\": null, \"same_as\": "
        "null, \"signed_sha1\": null, \"key\": null}");
}

TEST(VerdictJson, EscapesWhatIsNotPlainUtf8)
{
    const struct {
        const char* why;
        std::string bytes;
        std::string json;
    } cases[] = {
        {"plain ASCII", "flight.igc", "\"flight.igc\""},
        {"quotes and backslashes", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a newline, a tab and a CR", "a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {"other control characters and DEL", "\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"a zero byte", "a\0b"s, "\"a\\u0000b\""},
        {"valid two-, three- and four-byte UTF-8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xa9",
            "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x9b\xa9\""},
        {"a byte of Latin-1", "caf\xe9.igc", "\"caf\\udce9.igc\""},
        {"a cut sequence", "\xe2\x82", "\"\\udce2\\udc82\""},
        {"an overlong slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"an encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"C1 controls, which terminals act on", "\xc2\x85\xc2\x9b[2J", "\"\\u0085\\u009b[2J\""},
        {"line and paragraph separators, at which readers split lines",
            "a\xe2\x80\xa8"
            "b\xe2\x80\xa9",
            "\"a\\u2028b\\u2029\""},
        {"the characters beside them pass", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa", "\"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out;
        append_json_string(out, c.bytes);
        EXPECT_EQ(out, c.json);
    }
}

TEST(Printable, KeepsOneLogOnOneLine)
{
    EXPECT_EQ(printable("logs/ok.igc"), "logs/ok.igc");
    EXPECT_EQ(printable("two\nlines.igc"), "two\\nlines.igc");
    EXPECT_EQ(printable("back\\slash\x01\xff"), "back\\\\slash\\x01\\xff");
    EXPECT_EQ(printable("\xc3\xa9t\xc3\xa9.igc"), "\xc3\xa9t\xc3\xa9.igc");
    EXPECT_EQ(printable("a\xe2\x80\xa8"
                        "b\xc2\x9b"),
        "a\\u2028b\\u009b");
}

}

}
