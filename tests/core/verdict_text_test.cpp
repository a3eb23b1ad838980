// SPDX-License-Identifier: ISC

#include "test_signer.h"
#include "verdict.h"
#include "verdict_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vali {

namespace {

using namespace std::string_literals;

// Writes two lower-case digits for each byte, high half first, so 0x0A becomes "0a". The JSON test
// uses it to work out the expected signed_sha1 from the log text, so the fixtures can change
// without a digest to copy by hand.
std::string hex(const Bytes& bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0x0F];
    }
    return text;
}

// The maker here is XYZ, so a log that fails the check is reported as "not-checked" with the
// reason "other-maker", and the real finding moves to "if_checked". A signature that fits still
// gives "valid".
const std::string STREAM = "AXYZ001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\n";
const std::string ADDED = "B1015134712360N00823470EA0123801260\r\n";

TEST(VerdictJson, WritesEveryFieldInOrder)
{
    const std::string log = STREAM + ADDED + g_records(sign_payload(sha1(STREAM), key_path("test_key.pem")));
    // Passed by address, because a null pointer stands for a missing value. The calls further down
    // pass null or leave the last argument out, and the JSON then holds null.
    const std::string_view path = "logs/a.igc";
    const std::string_view earlier = "logs/first.igc";
    EXPECT_EQ(verdict_json(validate_bytes(log.data(), log.size()), &path, &earlier),
        "{\"path\": \"logs/a.igc\", \"verdict\": \"not-checked\", \"reason\": \"other-maker\", "
        "\"if_checked\": \"content-appended\", \"detail\": \"a log of maker XYZ, which this validator cannot "
        "check\", \"advice\": \"Check it with that maker's own validator: nothing here says it is wrong.\", "
        "\"line\": 4, \"maker\": \"XYZ\", \"recorder\": \"XYZ001\", "
        "\"date\": \"2026-08-15\", \"pilot\": null, \"competition_id\": null, \"glider_id\": null, "
        "\"glider_type\": null, \"same_as\": \"logs/first.igc\", \"signed_sha1\": \""
            + hex(sha1(STREAM + ADDED)) + "\", \"key\": \"test_key.pub\"}");

    const std::string valid = STREAM + g_records(sign_payload(sha1(STREAM), key_path("test_key.pem")));
    EXPECT_EQ(verdict_json(validate_bytes(valid.data(), valid.size()), nullptr),
        "{\"path\": null, \"verdict\": \"valid\", \"reason\": null, \"if_checked\": null, \"detail\": \"signed "
        "with key test_key.pub\", \"advice\": null, \"line\": null, \"maker\": \"XYZ\", \"recorder\": "
        "\"XYZ001\", \"date\": \"2026-08-15\", \"pilot\": null, \"competition_id\": null, \"glider_id\": null, "
        "\"glider_type\": null, \"same_as\": null, \"signed_sha1\": \""
            + hex(sha1(STREAM)) + "\", \"key\": \"test_key.pub\"}");

    // There is no A record and the G line is broken, so the maker, the digest and the key are all
    // null. That shows the fields are still written when nothing is known about them.
    const std::string unfinished = "B1\r\nG0x\r\n";
    EXPECT_EQ(verdict_json(validate_bytes(unfinished.data(), unfinished.size()), nullptr),
        "{\"path\": null, \"verdict\": \"failed\", \"reason\": \"bad-g-record\", \"if_checked\": null, "
        "\"detail\": \"line 2: the signature holds the character 'x', where only 0 to 9 and A to F belong\", "
        "\"advice\": \"The signature at the end of the log is damaged: download the log from the recorder "
        "again.\", \"line\": 2, \"maker\": null, \"recorder\": null, \"date\": null, "
        "\"pilot\": null, \"competition_id\": null, \"glider_id\": null, \"glider_type\": null, \"same_as\": "
        "null, \"signed_sha1\": null, \"key\": null}");
}

TEST(VerdictJson, EscapesWhatIsNotPlainUtf8)
{
    const struct {
        const char* why;
        // A std::string, because one case holds a zero byte; its literal needs the s suffix, or it
        // would end there. Some literals are split in two before a letter such as b, which the
        // compiler would otherwise read as a further digit of the \x escape.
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
        // A decoder that takes it reads a slash where none was written.
        {"an overlong slash in three bytes", "\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},
        {"the first three-byte character, U+0800, passes", "\xe0\xa0\x80", "\"\xe0\xa0\x80\""},
        {"an encoded surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        // F5 to F7 once led sequences of up to 21 bits, none of them a character.
        {"a lead byte past U+10FFFF", "\xf5\x80\x80\x80", "\"\\udcf5\\udc80\\udc80\\udc80\""},
        {"the last character, U+10FFFF, passes", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"C1 controls, which terminals act on", "\xc2\x85\xc2\x9b[2J", "\"\\u0085\\u009b[2J\""},
        // U+009F, the last C1 control, ends an operating system command.
        {"the last C1 control", "\xc2\x9f", "\"\\u009f\""},
        {"line and paragraph separators, at which readers split lines",
            "a\xe2\x80\xa8"
            "b\xe2\x80\xa9",
            "\"a\\u2028b\\u2029\""},
        {"the characters beside them pass", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa", "\"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa\""},
        // A program that reads the JSON gets the name as it is; plain text escapes them.
        {"bidirectional overrides and isolates pass", "\xe2\x80\xae\xe2\x81\xa6", "\"\xe2\x80\xae\xe2\x81\xa6\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string out;
        // Appends to what is already there and writes the quotation marks itself, which is why the
        // expected texts include them.
        append_json_string(out, c.bytes);
        EXPECT_EQ(out, c.json);
    }
}

TEST(Printable, KeepsOneLogOnOneLineThatReadsAsItsBytesRun)
{
    const struct {
        const char* why;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain ASCII", "logs/ok.igc", "logs/ok.igc"},
        {"a newline", "two\nlines.igc", "two\\nlines.igc"},
        {"a backslash, a control character and a byte that is not UTF-8", "back\\slash\x01\xff",
            "back\\\\slash\\x01\\xff"},
        {"valid UTF-8", "\xc3\xa9t\xc3\xa9.igc", "\xc3\xa9t\xc3\xa9.igc"},
        {"a line separator and a C1 control",
            "a\xe2\x80\xa8"
            "b\xc2\x9b",
            "a\\u2028b\\u009b"},
        // Shown raw, U+202E makes the name "\u202egpj.igc" read as "cgi.jpg".
        {"a right-to-left override", "\xe2\x80\xaegpj.igc", "\\u202egpj.igc"},
        {"the first and last embedding and override characters", "\xe2\x80\xaa\xe2\x80\xae", "\\u202a\\u202e"},
        {"the first and last isolate characters", "\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
        {"the characters beside those ranges pass", "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
            "\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"a cut sequence is bytes", "\xe2\x80", "\\xe2\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The ranges are tested at their first and last characters and just beside them. U+202E is
        // escaped while U+202F passes, so a limit that is off by one fails here.
        EXPECT_EQ(printable(c.bytes), c.text);
    }
}

}

}
