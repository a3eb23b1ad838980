// SPDX-License-Identifier: ISC

#include "vali-pelmora.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vali {

namespace {

// A record with its size filled in and all else zero. The size has to be set, for the text
// functions refuse a record without it; the tests below then change only the fields they are
// about.
vali_result fresh_result()
{
    vali_result result{};
    result.size = sizeof result;
    return result;
}

TEST(ReasonCode, NamesEachValueAsTheReportDoes)
{
    // The values are the header's promise: a caller may have stored them.
    const struct {
        int value;
        const char* code;
    } cases[] = {
        {0, ""},
        {1, "cannot-open"},
        {2, "read-error"},
        {3, "bad-g-record"},
        {4, "no-signature"},
        {5, "short-signature"},
        {6, "wrong-key"},
        {7, "digestinfo"},
        {8, "extra-payload"},
        {9, "bad-payload"},
        {10, "content-changed"},
        {11, "content-appended"},
        {12, "internal-error"},
        {13, "other-maker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        char code[32] = "unchanged";
        // The return value is the length of the code without its zero byte, so reason 0, whose
        // code is empty, gives 0 and not an error.
        EXPECT_EQ(vali_reason_code(c.value, code, sizeof code), static_cast<int>(std::strlen(c.code)));
        EXPECT_STREQ(code, c.code);
    }
    // 14 is one past the highest reason in the table above, -1 one below the lowest.
    for (const int unknown : {-1, 14, 1000}) {
        SCOPED_TRACE(unknown);
        char code[32] = "unchanged";
        EXPECT_EQ(vali_reason_code(unknown, code, sizeof code), VALI_ERROR_OUT_OF_RANGE);
        EXPECT_STREQ(code, "unchanged");
    }
}

TEST(TextBuffer, WritesOnlyWhatFitsAndSaysTheLength)
{
    // "content-changed" is 15 bytes and its zero byte a 16th.
    const struct {
        const char* why;
        std::size_t size;
        const char* written;
    } cases[] = {
        {"room for all", 32, "content-changed"},
        {"room for the text and its zero byte", 16, "content-changed"},
        {"no room for the zero byte", 15, ""},
        {"one byte", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        char buffer[32];
        // With every byte set to x beforehand, any byte the library writes past the given size
        // shows up in the loop below.
        std::memset(buffer, 'x', sizeof buffer);
        // The length is 15 whatever the size, even when nothing but a zero byte was written. A
        // caller can thus tell that its buffer was too small, and that 16 bytes would do.
        EXPECT_EQ(vali_reason_code(VALI_REASON_CONTENT_CHANGED, buffer, c.size), 15);
        EXPECT_STREQ(buffer, c.written);
        // Nothing past the size given.
        for (std::size_t i = c.size; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'x') << i;
    }
    // A null buffer is accepted with size 0, as a way to ask for the length. With any other size,
    // as on the next line, it is an error.
    EXPECT_EQ(vali_reason_code(VALI_REASON_CONTENT_CHANGED, nullptr, 0), 15);
    EXPECT_EQ(vali_reason_code(VALI_REASON_CONTENT_CHANGED, nullptr, 16), VALI_ERROR_NULL_ARGUMENT);
}

TEST(ResultText, RefusesARecordItCannotRead)
{
    // Each of these records has one field spoiled and is otherwise a fresh one, so the error can
    // come from that field alone.
    vali_result no_size = fresh_result();
    no_size.size = 0;
    vali_result bad_reason = fresh_result();
    bad_reason.reason = 99;
    vali_result bad_cause = fresh_result();
    bad_cause.cause = -1;
    vali_result bad_key = fresh_result();
    bad_key.key = 1;
    vali_result negative_key = fresh_result();
    negative_key.key = -2;
    const vali_result fine = fresh_result();
    char buffer[1024];
    const struct {
        const char* why;
        const vali_result* result;
        int want;
    } cases[] = {
        {"no record", nullptr, VALI_ERROR_NULL_ARGUMENT},
        {"a record without its size", &no_size, VALI_ERROR_RESULT_SIZE},
        {"a reason the library does not have", &bad_reason, VALI_ERROR_OUT_OF_RANGE},
        {"a cause the library does not have", &bad_cause, VALI_ERROR_OUT_OF_RANGE},
        {"a key index past the one key", &bad_key, VALI_ERROR_OUT_OF_RANGE},
        {"a key index below -1", &negative_key, VALI_ERROR_OUT_OF_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The buffer has ample room and is not null, so the error must come from the record. Both
        // functions have to give the same one.
        EXPECT_EQ(vali_result_json(c.result, nullptr, buffer, sizeof buffer), c.want);
        EXPECT_EQ(vali_result_words(c.result, buffer, sizeof buffer), c.want);
    }
    EXPECT_EQ(vali_result_json(&fine, "x", nullptr, sizeof buffer), VALI_ERROR_NULL_ARGUMENT);
    // A zeroed record has no words, so the length asked for with a null buffer of size 0 is 0.
    EXPECT_EQ(vali_result_words(&fine, nullptr, 0), 0);
}

TEST(ResultText, WritesAMadeRecordAsTheReportWould)
{
    // The record is filled by hand and not by a check, with texts that need escaping, fields that
    // lack their zero byte and fields left empty.
    vali_result result = fresh_result();
    result.reason = VALI_REASON_OTHER_MAKER;
    result.cause = VALI_REASON_CONTENT_APPENDED;
    result.line = 7;
    // Four bytes: the three letters and their zero byte.
    std::memcpy(result.maker, "PEL", 4);
    result.key = 0;
    result.signed_sha1_known = 1;
    // The bytes run 00, 11, 22 up to ff at index 15. Index 16 gives 272 % 256 = 16, hex 10, so the
    // last four are 10, 21, 32 and 43, and each hex digit of the expected text can be told from
    // its neighbour.
    for (std::size_t i = 0; i < sizeof result.signed_sha1; ++i)
        result.signed_sha1[i] = static_cast<unsigned char>(i * 17 % 256);
    // A detail without its zero byte is read no further than its field.
    std::memset(result.detail, 'w', sizeof result.detail);
    std::memcpy(result.advice, "Say \"hi\".", sizeof "Say \"hi\".");
    // The two bytes after J are é in UTF-8. The report is expected to carry them as they are, not
    // as an escape.
    std::memcpy(result.pilot, "J\xc3\xa9", 4);
    // A fact without its zero byte, too.
    std::memset(result.recorder, 'r', sizeof result.recorder);
    char json[2048];
    const int length = vali_result_json(&result, "logs/\"a\"\n.igc", json, sizeof json);
    // The strings are raw, so each backslash in them is a byte of the JSON: the quotes and the
    // line end in the path must come out escaped. Text fields left empty are expected as null.
    const std::string expected = R"({"path": "logs/\"a\"\n.igc", "verdict": "not-checked", "reason": "other-maker", )"
                                 R"("if_checked": "content-appended", "detail": ")"
        + std::string(VALI_DETAIL_SIZE, 'w')
        + R"(", "advice": "Say \"hi\".", "line": 7, "maker": "PEL", "recorder": "rrrrrrr", "date": null, )"
          R"("pilot": "Jé", "competition_id": null, "glider_id": null, "glider_type": null, "same_as": null, )"
          R"("signed_sha1": "00112233445566778899aabbccddeeff10213243", "key": "test_key.pub"})";
    EXPECT_EQ(json, expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));
    // One byte more than the detail field, for the zero byte that the field itself lacks here.
    char words[VALI_DETAIL_SIZE + 1];
    EXPECT_EQ(vali_result_words(&result, words, sizeof words), VALI_DETAIL_SIZE);
    EXPECT_EQ(std::string(words), std::string(VALI_DETAIL_SIZE, 'w'));
}

TEST(Version, IsTheProjects) { EXPECT_STREQ(vali_version(), VALI_PROJECT_VERSION); }

}

}
