// SPDX-License-Identifier: ISC

// libFuzzer target: a log whose A record and H records are made from the
// input, so that a few bytes make long values of many-byte characters in
// every field the header's facts are read from. Each input byte is one
// character repeated: its low three bits choose the character, its high five
// bits one less than the count. A byte 0xFF ends a field's value instead.
// Each fact must be UTF-8 text that fits its field; a value of UTF-8
// letters alone must be kept up to the last whole character that fits.

#include "header_facts.h"
#include "utf8_sequence.h"
#include "verdict.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vali {

namespace {

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

struct Character {
    std::string_view bytes;
    // UTF-8 that a fact keeps as it is: neither a control nor a byte of Latin-1.
    bool letter;
};

constexpr std::array<Character, 8> CHARACTERS = {{
    {"A", true},
    {"\xc3\xa9", true},
    {"\xe2\x82\xac", true},
    {"\xf0\x9f\x98\x80", true},
    {"\xe9", false},
    {"\xa0", false},
    {"\x1b", false},
    {"\xc2\x9b", false},
}};
constexpr unsigned CHARACTER_BITS = 3;
constexpr unsigned char END_OF_VALUE = 0xFF;

// The recorder's A record, then the fields of the H records.
constexpr std::array<std::string_view, 6> RECORD_STARTS
    = {"A", "HFPLTPILOTINCHARGE:", "HFCIDCOMPETITIONID:", "HFGIDGLIDERID:", "HFGTYGLIDERTYPE:", "HFDTEDATE:"};

struct Value {
    std::string bytes;
    bool letters_only = true;
};

void check_fact(const char* fact, std::size_t size, const Value& value)
{
    const std::string_view shown(fact, strnlen(fact, size));
    if (shown.size() >= size || !is_utf8(shown))
        fail("a header fact is not UTF-8 text that fits its field");
    if (!value.letters_only)
        return;
    const std::string_view written(value.bytes);
    if (written.substr(0, shown.size()) != shown)
        fail("a header fact of UTF-8 letters is not the start of its value");
    if (shown.size() < written.size() && shown.size() + utf8_sequence_length(written.substr(shown.size())) < size)
        fail("a header fact of UTF-8 letters stops before a character that fits");
}

}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vali;
    std::array<Value, RECORD_STARTS.size()> values;
    std::size_t field = 0;
    for (std::size_t i = 0; i < size && field < values.size(); ++i) {
        if (data[i] == END_OF_VALUE) {
            ++field;
            continue;
        }
        const Character& character = CHARACTERS[data[i] & ((1U << CHARACTER_BITS) - 1)];
        for (unsigned count = (data[i] >> CHARACTER_BITS) + 1U; count > 0; --count)
            values[field].bytes += character.bytes;
        values[field].letters_only = values[field].letters_only && character.letter;
    }
    std::string log;
    for (std::size_t i = 0; i < values.size(); ++i)
        log += std::string(RECORD_STARTS[i]) + values[i].bytes + "\r\n";
    log += "B1015124712345N00823456EA0123401256\r\n";

    HeaderFacts facts;
    read_header_facts(log.data(), log.size(), facts);
    const Verdict verdict = validate_bytes(log.data(), log.size());
    const HeaderFacts& checked = verdict.facts;
    for (const auto field_of :
        {&HeaderFacts::pilot, &HeaderFacts::competition_id, &HeaderFacts::glider_id, &HeaderFacts::glider_type})
        if (std::strcmp(facts.*field_of, checked.*field_of) != 0)
            fail("the whole check reads other header facts");
    if (std::strcmp(facts.recorder, checked.recorder) != 0 || std::strcmp(facts.date, checked.date) != 0)
        fail("the whole check reads another recorder or date");
    const std::string_view recorder(facts.recorder);
    if (recorder.size() > RECORDER_LENGTH || !is_utf8(recorder))
        fail("the recorder is not UTF-8 text of its six bytes");
    check_fact(facts.pilot, sizeof facts.pilot, values[1]);
    check_fact(facts.competition_id, sizeof facts.competition_id, values[2]);
    check_fact(facts.glider_id, sizeof facts.glider_id, values[3]);
    check_fact(facts.glider_type, sizeof facts.glider_type, values[4]);
    return 0;
}
