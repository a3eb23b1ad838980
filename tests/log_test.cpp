/*
 * Signs a small log, alters it in many ways and checks that the verdict changes exactly when
 * signed content or the signature does. Each altered text goes through log_verifies, which scans
 * it from memory and then verifies the signature gathered in the state. The table of mutations
 * covers changes with a known verdict; two sweeps then cut the log at each length and flip a bit
 * in each signed byte.
 */
#include "check_failed_throws.h"
#include "log_scan.h"
#include "memory_file.h"
#include "signature_check.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The run as the program makes it, with a failed check as false.
bool log_verifies(const std::string& bytes)
{
    // Each call starts from a fresh state, as the scan leaves the signature and its length there
    // for the verification that follows.
    ValidationState state;
    start_validation(state);
    const FilePtr file = open_memory_file(bytes);
    try {
        scan_log(file.get(), state);
    } catch (const CheckFailed&) {
        return false;
    }
    // The length is compared first, so verify_signature runs only on a signature of full size.
    return state.signature_length == SIGNATURE_SIZE && verify_signature(state);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text. Otherwise replacing "EV\r\n" by "EV\r\n\r\n\n"
    // would find its own result again without end. An empty `from` is not allowed, as it is found
    // at each position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string replace_once(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // A text that is not there is a test failure: the log would stay unchanged, and a mutation
    // would test nothing.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string STREAM = "APEL0A7FLIGHT:1\r\n"
                           "HFDTE150826\r\n"
                           "HFPLTPILOTINCHARGE:Jane Doe\r\n"
                           "I023638FXA3940SIU\r\n"
                           "B1015124712345N00823456EA012340125601207\r\n"
                           "B1015134712360N00823470EA012380126001108\r\n"
                           "LPELFLIGHTMODE:THERMAL\r\n"
                           "E101514PEV\r\n"
                           "B1015144712377N00823482EA012450126801108\r\n";
const std::string FOREIGN_L = "LXYZNOTE:added later\r\n";
const Bytes SIGNATURE = sign_payload(sha1(STREAM), key_path("test_key.pem"));
// The signature covers STREAM without the foreign L record, which is put in afterwards. These
// constants are initialised from top to bottom, so STREAM and SIGNATURE must stay above this line.
const std::string GENUINE = replace_once(STREAM, "E101514", FOREIGN_L + "E101514") + g_records(SIGNATURE);

struct Mutation {
    const char* why;
    std::function<std::string(const std::string&)> change;
    bool valid;
};

// Each change gets GENUINE. Where one looks for "\r\nG", adding 2 steps over the CR LF, so that a
// cut there keeps the last content line whole and a piece taken from there starts with the G.
const Mutation MUTATIONS[] = {
    {"the genuine log", [](const std::string& log) { return log; }, true},
    {"LF line ends", [](const std::string& log) { return replace_all(log, "\r\n", "\n"); }, true},
    {"CR CR LF on one line", [](const std::string& log) { return replace_once(log, "SIU\r\n", "SIU\r\r\n"); }, true},
    {"no end on the last line", [](const std::string& log) { return log.substr(0, log.size() - 2); }, true},
    {"blank lines added", [](const std::string& log) { return "\r\n" + replace_all(log, "EV\r\n", "EV\r\n\r\n\n"); },
        true},
    {"the foreign L record removed", [](const std::string& log) { return replace_once(log, FOREIGN_L, ""); }, true},
    {"the foreign L record changed", [](const std::string& log) { return replace_once(log, "added later", "changed"); },
        true},
    {"a foreign L record added at the start", [](const std::string& log) { return "LABCX\r\n" + log; }, true},
    {"the signature in one G line",
        [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2) + g_records(SIGNATURE, 256); }, true},
    {"the signature in G lines of two digits",
        [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2) + g_records(SIGNATURE, 2); }, true},
    {"the G records first",
        [](const std::string& log) { return g_records(SIGNATURE) + log.substr(0, log.find("\r\nG") + 2); }, true},
    {"a G line holding only G added after the signature", [](const std::string& log) { return log + "G\r\n"; }, true},
    {"a fix changed", [](const std::string& log) { return replace_once(log, "0823470", "0823471"); }, false},
    {"the own L record changed", [](const std::string& log) { return replace_once(log, "THERMAL", "THERMAl"); }, false},
    {"the own L record removed",
        [](const std::string& log) { return replace_once(log, "LPELFLIGHTMODE:THERMAL\r\n", ""); }, false},
    {"the own L record made foreign", [](const std::string& log) { return replace_once(log, "LPELF", "LPExF"); },
        false},
    {"a content line added", [](const std::string& log) { return replace_once(log, "E101514", "HFXX\r\nE101514"); },
        false},
    {"two fixes swapped",
        [](const std::string& log) {
            // The swap goes by way of "#". Replacing the first fix by the second directly would
            // leave two equal lines, and the next replacement could not tell them apart.
            const std::string first = "B1015124712345N00823456EA012340125601207";
            const std::string second = "B1015134712360N00823470EA012380126001108";
            return replace_once(replace_once(replace_once(log, first, "#"), second, first), "#", second);
        },
        false},
    {"a trailing space on a fix", [](const std::string& log) { return replace_once(log, "1207\r\n", "1207 \r\n"); },
        false},
    {"the G records removed", [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2); }, false},
    {"a G digit changed",
        [](const std::string& log) {
            std::string changed = log;
            // The position found is that of the CR; LF and G follow, so the first digit stands 3
            // further on.
            char& digit = changed[changed.find("\r\nG") + 3];
            digit = digit == '0' ? '1' : '0';
            return changed;
        },
        false},
    {"a G record repeated", [](const std::string& log) { return log + log.substr(log.find("\r\nG") + 2, 67); }, false},
    {"the G digits in lower case",
        [](const std::string& log) {
            std::string changed = log;
            // The loop runs from the first digit to the end of the log. The G of each later record
            // stays, as it lies outside A to F.
            for (std::size_t i = changed.find("\r\nG") + 3; i < changed.size(); ++i)
                if (changed[i] >= 'A' && changed[i] <= 'F')
                    changed[i] = static_cast<char>(changed[i] - 'A' + 'a');
            return changed;
        },
        false},
};

TEST(Log, VerdictFollowsWhatWasSigned)
{
    for (const Mutation& m : MUTATIONS) {
        SCOPED_TRACE(m.why);
        EXPECT_EQ(log_verifies(m.change(GENUINE)), m.valid);
    }
}

TEST(Log, EveryTruncationBeforeTheLastDigitFails)
{
    // The log ends in CR LF, so the lengths size - 2, size - 1 and size all hold every digit, and
    // just these three must verify.
    const std::size_t last_digit_end = GENUINE.size() - 2;
    for (std::size_t length = 0; length <= GENUINE.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        EXPECT_EQ(log_verifies(GENUINE.substr(0, length)), length >= last_digit_end);
    }
}

TEST(Log, EveryChangedSignedByteFails)
{
    const std::size_t signed_end = GENUINE.find("\r\nG");
    for (std::size_t at = 0; at < signed_end; ++at) {
        // Line ends are left out, as the scan accepts LF for CR LF and a changed end need not
        // change the signed content.
        if (GENUINE[at] == '\r' || GENUINE[at] == '\n')
            continue;
        // Bytes of the foreign L record are not signed.
        if (at >= GENUINE.find(FOREIGN_L) && at < GENUINE.find(FOREIGN_L) + FOREIGN_L.size())
            continue;
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string changed = GENUINE;
        // Flipping the lowest bit always gives another byte, such as '1' for '0' or 'M' for 'L',
        // and turns none of these characters into a line end.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_FALSE(log_verifies(changed));
    }
}

}
