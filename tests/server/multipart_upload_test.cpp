// SPDX-License-Identifier: ISC

#include "multipart_split_reference.h"
#include "multipart_upload.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vali {

namespace {

// Bodies of the delimiter's own characters, dashes in the boundary among
// them, where partial matches overlap: the search must find what a plain
// search finds, from every offset.
TEST(MultipartUpload, FindsEachDelimiterAsAPlainSearchDoes)
{
    // The fixed seed gives the same numbers on each run, so a failing body can be had again with
    // the same standard library.
    std::mt19937 random(2612);
    // The boundary is "-b-0": two of the three dashes are the delimiter's own, the third is the
    // boundary's. A run of dashes can begin a match at several places, and a search that skips too
    // far after a mismatch would miss the real one.
    const std::string delimiter = "\r\n---b-0";
    // A list of characters and not a string literal, so no terminating NUL is in it: sizeof is 5,
    // and the distribution, whose bounds are inclusive, must stop at 4.
    const char alphabet[] = {'\r', '\n', '-', 'b', '0'};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 59 and start over, so empty bodies and ones shorter than the eight
        // bytes of the delimiter come up too. The spaces only give the string its size.
        std::string body(static_cast<std::size_t>(round % 60), ' ');
        for (char& c : body)
            c = alphabet[pick(random)];
        // Eight random characters out of five spell the delimiter once in 390625 tries, so chance
        // alone would leave nearly all searches without a match. Every third body gets a whole one
        // in its middle; in round 0 it is the entire body.
        if (round % 3 == 0)
            body.insert(body.size() / 2, delimiter);
        // The last two offsets are the end of the body and one past it, where
        // std::string_view::find returns npos; find_delimiter has to return the same there.
        for (std::size_t from = 0; from <= body.size() + 1; ++from)
            ASSERT_EQ(find_delimiter(body, delimiter, from), std::string_view(body).find(delimiter, from))
                << "in '" << body << "' from " << from;
    }
}

// A refused header is expected as nullopt and not as an empty string. Several rows pair up around
// a rule: 70 characters pass and 71 do not; a quoted boundary may hold a space inside, as "a b:c",
// but not at its end, as "abc ".
TEST(MultipartUpload, FindsTheBoundaryOfAContentType)
{
    const struct {
        const char* why;
        std::string content_type;
        std::optional<std::string> boundary;
    } cases[] = {
        {"a browser's", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxk",
            "----WebKitFormBoundary7MA4YWxk"},
        {"one character", "multipart/form-data; boundary=b", "b"},
        {"the parameter's name in upper case", "multipart/form-data; BOUNDARY=xyz", "xyz"},
        {"a charset after it", "multipart/form-data; boundary=xyz; charset=utf-8", "xyz"},
        {"a charset before it", "multipart/form-data; charset=utf-8; boundary=xyz", "xyz"},
        {"a trailing space", "multipart/form-data; boundary=xyz ", "xyz"},
        {"no space after the semicolon", "multipart/form-data;boundary=xyz", "xyz"},
        {"a quoted string, which may hold a space", "multipart/form-data; boundary=\"a b:c\"", "a b:c"},
        {"a quoted string with an escape", "multipart/form-data; boundary=\"a\\\"b\"", "a\"b"},
        {"70 characters, the most", "multipart/form-data; boundary=" + std::string(70, 'x'), std::string(70, 'x')},
        {"71 characters", "multipart/form-data; boundary=" + std::string(71, 'x'), std::nullopt},
        {"none", "multipart/form-data", std::nullopt},
        {"an empty one", "multipart/form-data; boundary=", std::nullopt},
        {"an empty quoted one", "multipart/form-data; boundary=\"\"", std::nullopt},
        {"a quote never closed", "multipart/form-data; boundary=\"abc", std::nullopt},
        {"a parameter without a value", "multipart/form-data; boundary", std::nullopt},
        {"a parameter name that only ends in boundary", "multipart/form-data; xboundary=abc", std::nullopt},
        {"the boundary twice", "multipart/form-data; boundary=abc; boundary=xyz", std::nullopt},
        {"the boundary twice, one in the extended notation", "multipart/form-data; boundary=abc; boundary*=utf-8''xyz",
            std::nullopt},
        {"a quoted one that ends in a space", "multipart/form-data; boundary=\"abc \"", std::nullopt},
        {"an unquoted one that is not a token", "multipart/form-data; boundary=a<b>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(multipart_boundary(c.content_type), c.boundary);
    }
}

// One file part with its text copied out of the body. The name is the file name, not the form
// field's name, and nullopt means that none was sent, which differs from an empty one.
struct Part {
    std::optional<std::string> name;
    std::string content;
    bool operator==(const Part&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, as it stands in the namespace of Part, and
// prints the parts of a failed comparison with it instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Part& part)
{
    // A part named a.igc with content AAA prints as "a.igc": "AAA". A missing name prints without
    // quotes, so it can't be taken for a file called that.
    return out << (part.name ? '"' + *part.name + '"' : std::string("no name")) << ": \"" << part.content << '"';
}

namespace {

// Two tests read each row, one through split_multipart on the whole body and one through
// MultipartReader in pieces, so a new row checks both.
struct SplitCase {
    const char* why;
    std::string body;
    MultipartOutcome outcome;
    // Compared only when the outcome is split; rows with another outcome leave it empty.
    std::vector<Part> parts;
};

// The bodies are written for the boundary "b", which both tests pass. What follows a delimiter
// tells unclosed from malformed: a body that stops after "--b" or "--b-" could still have gone on
// to a valid end and is unclosed, while "--bXY" could not and is malformed. A body with no
// delimiter at all is malformed as well.
std::vector<SplitCase> split_cases()
{
    // Has no line end, so that a row can add parameters, such as a file name, or further headers.
    // The field name "file" is what makes a part count: "comment" and "files" are skipped.
    const std::string file = "Content-Disposition: form-data; name=\"file\"";
    // The line end before a delimiter belongs to the delimiter, so "AAA\r\n--b" yields AAA. In the
    // row of the empty file three line ends follow the last header: one ends its line, one is the
    // blank line and the third opens the delimiter, which leaves content of no bytes.
    return {
        {"two parts with file names",
            "--b\r\n" + file + "; filename=\"a.igc\"\r\nContent-Type: text/plain\r\n\r\nAAA\r\n--b\r\n" + file
                + "; filename=\"b.igc\"\r\n\r\nBB\r\n--b--\r\n",
            MultipartOutcome::split, {{"a.igc", "AAA"}, {"b.igc", "BB"}}},
        {"a part without a file name", "--b\r\n" + file + "\r\n\r\nX\r\n--b--", MultipartOutcome::split,
            {{std::nullopt, "X"}}},
        {"a part far larger than a read of the body, one part all the same",
            "--b\r\n" + file + "\r\n\r\n" + std::string(100000, 'x') + "\r\n--b--", MultipartOutcome::split,
            {{std::nullopt, std::string(100000, 'x')}}},
        {"an empty file", "--b\r\n" + file + "; filename=\"e.igc\"\r\n\r\n\r\n--b--", MultipartOutcome::split,
            {{"e.igc", ""}}},
        {"content holding line ends and the boundary not at a line's start",
            "--b\r\n" + file + "\r\n\r\n\r\nx--b\r\n-b\r\n\r\n--b--", MultipartOutcome::split,
            {{std::nullopt, "\r\nx--b\r\n-b\r\n"}}},
        {"an unquoted name", "--b\r\nContent-Disposition: form-data; name=file\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{std::nullopt, "X"}}},
        // Readers differ on escapes of other characters than a quote and a
        // backslash, and on a backslash outside quotes.
        {"a quoted name escaping a letter", "--b\r\nContent-Disposition: form-data; name=\"fi\\le\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"an unquoted name with a backslash", "--b\r\nContent-Disposition: form-data; name=fi\\le\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"header and parameter names in any case",
            "--b\r\nCONTENT-DISPOSITION: Form-Data; NAME=\"file\"; FileName=\"c.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{"c.igc", "X"}}},
        {"a quoted file name's escaped backslash undone",
            "--b\r\n" + file + "; filename=\"a\\\\b\\\\\\\"c.igc\"\r\n\r\nX\r\n--b--", MultipartOutcome::split,
            {{"a\\b\\\"c.igc", "X"}}},
        {"a quoted file name's escaped quote undone", "--b\r\n" + file + "; filename=\"a\\\"b.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{"a\"b.igc", "X"}}},
        {"a coding that keeps the bytes as sent, in any case, and another header twice",
            "--b\r\n" + file + "\r\nContent-Transfer-Encoding: BINARY\r\nX-A: 1\r\nX-A: 2\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{std::nullopt, "X"}}},
        {"a file name holding a semicolon", "--b\r\n" + file + "; filename=\"a;b.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{"a;b.igc", "X"}}},
        {"a file name before the name",
            "--b\r\nContent-Disposition: form-data; filename=\"f\"; name=\"file\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{"f", "X"}}},
        {"a preamble and an epilogue, both ignored",
            "the preamble\r\n--b\r\n" + file + "\r\n\r\nX\r\n--b--\r\nthe epilogue\r\n--b\r\n", MultipartOutcome::split,
            {{std::nullopt, "X"}}},
        {"spaces padding a delimiter's line",
            "--b  \t\r\n" + file + "\r\n\r\nX\r\n--b \r\n" + file + "\r\n\r\nY\r\n--b--", MultipartOutcome::split,
            {{std::nullopt, "X"}, {std::nullopt, "Y"}}},
        {"parts of other names, and one named like file, skipped",
            "--b\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhello\r\n--b\r\n"
            "Content-Disposition: form-data; name=\"files\"\r\n\r\nno\r\n--b\r\n"
                + file + "\r\n\r\nX\r\n--b--",
            MultipartOutcome::split, {{std::nullopt, "X"}}},
        {"a part with no headers, and an empty one, skipped", "--b\r\n\r\nno headers\r\n--b\r\n\r\n--b--",
            MultipartOutcome::split, {}},
        {"a name given twice, which readers take first or last",
            "--b\r\nContent-Disposition: form-data; name=\"file\"; name=\"comment\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a part that is not form-data, skipped",
            "--b\r\nContent-Disposition: attachment; name=\"file\"\r\n\r\nX\r\n--b--", MultipartOutcome::split, {}},
        {"no delimiter at all", "just some bytes\r\n", MultipartOutcome::malformed, {}},
        // Shapes that other readers read another way.
        {"a blank line of a lone LF", "--b\r\n" + file + "\r\nX-A: 1\n\nX\r\n\r\nY\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a header line ended by a lone CR",
            "--b\r\n" + file + "\r\nX-A: 1\rContent-Type: text/plain\r\n\r\nX\r\n--b--", MultipartOutcome::malformed,
            {}},
        {"a header line ended by a lone LF", "--b\r\nX-A: 1\n" + file + "\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a header line without a colon", "--b\r\n" + file + "\r\nno colon\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a space before a header's colon", "--b\r\nContent-Disposition : form-data; name=\"file\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a folded header line", "--b\r\n" + file + "\r\n ; filename=\"x.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"name twice", "--b\r\nContent-Disposition: form-data; name=\"other\"; name=\"file\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"filename twice", "--b\r\n" + file + "; filename=\"a.igc\"; filename=\"b.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a file name in the extended notation beside the plain one",
            "--b\r\n" + file + "; filename=\"a.igc\"; filename*=utf-8''b.igc\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"Content-Disposition twice",
            "--b\r\n" + file + "\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"Content-Type twice",
            "--b\r\n" + file + "\r\nContent-Type: text/plain\r\nContent-Type: text/html\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"quoted-printable", "--b\r\n" + file + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nX=41\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"base64", "--b\r\n" + file + "\r\nContent-Transfer-Encoding: base64\r\n\r\nWA==\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a coding given twice",
            "--b\r\n" + file
                + "\r\nContent-Transfer-Encoding: binary\r\nContent-Transfer-Encoding: binary\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a part that is a multipart body of its own",
            "--b\r\n" + file + "\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n--c\r\n\r\nX\r\n--c--\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"an unquoted file name that is not a token", "--b\r\n" + file + "; filename=<a.igc>\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"an escaped backslash before the closing quote",
            "--b\r\nContent-Disposition: form-data; filename=\"a\\\\\"; name=\"file\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a backslash before a letter", "--b\r\n" + file + "; filename=\"a\\b.igc\"\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"the boundary after a lone LF in the content",
            "--b\r\n" + file + "\r\n\r\nX\n--b\r\n" + file + "\r\n\r\nY\r\n--b--", MultipartOutcome::malformed, {}},
        {"the boundary after a lone CR in the content", "--b\r\n" + file + "\r\n\r\nX\r--b--\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"the boundary after a lone LF in the preamble", "preamble\n--b\r\n" + file + "\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a closing delimiter that goes on", "--b\r\n" + file + "\r\n\r\nX\r\n--b--more\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a longer boundary than the one announced", "--bb\r\n" + file + "\r\n\r\nX\r\n--b--",
            MultipartOutcome::malformed, {}},
        {"a delimiter inside the content", "--b\r\n" + file + "\r\n\r\nX\r\n--bX\r\n--b--", MultipartOutcome::malformed,
            {}},
        {"headers with no blank line after them", "--b\r\n" + file + "\r\n--b--", MultipartOutcome::malformed, {}},
        {"a quote never closed in the disposition",
            "--b\r\nContent-Disposition: form-data; name=\"file\r\n\r\nX\r\n--b--", MultipartOutcome::malformed, {}},
        {"no closing delimiter", "--b\r\n" + file + "\r\n\r\nX\r\n", MultipartOutcome::unclosed, {}},
        {"a body that ends after a delimiter", "--b\r\n" + file + "\r\n\r\nX\r\n--b", MultipartOutcome::unclosed, {}},
        {"a delimiter followed by neither a line end nor dashes", "--b\r\n" + file + "\r\n\r\nX\r\n--bXY",
            MultipartOutcome::malformed, {}},
        {"half a closing delimiter", "--b\r\n" + file + "\r\n\r\nX\r\n--b-", MultipartOutcome::unclosed, {}},
    };
}

// Turns the offsets found by a splitter into text to compare. They are positions in the whole
// body, also when the reader got it in pieces, so body must be the complete text that was split.
std::vector<Part> parts_of(const std::string& body, const std::vector<UploadPart>& parts)
{
    std::vector<Part> got;
    for (const UploadPart& part : parts) {
        // part_name is asked only where has_name says there is one. The end is exclusive, so end -
        // begin is the length, 0 for an empty file.
        got.push_back({part.has_name ? std::optional(part_name(body, part)) : std::nullopt,
            body.substr(part.begin, part.end - part.begin)});
    }
    return got;
}

}

TEST(MultipartUpload, SplitsABodyIntoItsFileParts)
{
    for (const auto& c : split_cases()) {
        SCOPED_TRACE(c.why);
        std::vector<UploadPart> parts;
        EXPECT_EQ(split_multipart(c.body, "b", parts), c.outcome);
        if (c.outcome != MultipartOutcome::split)
            continue;
        EXPECT_EQ(parts_of(c.body, parts), c.parts);
        // A bound and not an equality: the first row has three delimiters for two parts, as the
        // closing one starts none, and skipped parts widen the gap.
        EXPECT_LE(parts.size(), count_delimiters(c.body, "b"));
    }
}

// The server's reader, given the same bodies whole, cut once at every byte,
// or a byte at a time, reads what the table says.
TEST(MultipartUpload, ReadsEachBodyAsItArrivesAsTheSplitDoes)
{
    for (const auto& c : split_cases()) {
        SCOPED_TRACE(c.why);
        // Begins with one empty list of cuts, which stands for the body given whole.
        std::vector<std::vector<std::size_t>> cuttings = {{}};
        std::vector<std::size_t> bytewise;
        // A long body is cut at every few hundred bytes.
        const std::size_t step = c.body.size() / 1000 + 1;
        // Up to 999 bytes the step is 1. The row with 100000 bytes of content has a body of
        // 100059, which makes the step 101 and needs 991 single cuts instead of 100060. A cut at 0
        // or at the size leaves one side empty.
        for (std::size_t cut = 0; cut <= c.body.size(); cut += step) {
            cuttings.push_back({cut});
            bytewise.push_back(cut);
        }
        cuttings.push_back(bytewise);
        for (const auto& cuts : cuttings) {
            // The reader carries its state, with the parts and the delimiter count, from piece to
            // piece, so each cutting needs a fresh one.
            MultipartReader reader;
            // ASSERT ends the test at the first mismatch, where EXPECT could repeat it for
            // hundreds of cuttings. The number of cuts tells the kind: 0 is the body whole, 1 a
            // single cut, more the last list with all the cuts together.
            ASSERT_EQ(read_in_pieces(reader, c.body, "b", cuts), c.outcome) << cuts.size() << " cuts";
            if (c.outcome != MultipartOutcome::split)
                continue;
            ASSERT_EQ(parts_of(c.body, reader.parts), c.parts) << cuts.size() << " cuts";
            // The counts must be equal also for the row with an epilogue, where one more delimiter
            // follows the closing one: both ways of counting have to treat it alike.
            ASSERT_EQ(reader.delimiters, count_delimiters(c.body, "b"));
        }
    }
}

// A delimiter counts only at the beginning of the body or after CRLF, so neither one in "x--b\r\n
// x--b" does. Three back to back count as three, for each has its own line end before it.
TEST(MultipartUpload, CountsTheDelimitersThatBoundTheParts)
{
    const struct {
        const char* why;
        std::string body;
        std::size_t count;
    } cases[] = {
        {"none", "no delimiter\r\n-b\r\n", 0},
        {"one opening the body", "--b\r\n", 1},
        {"one after a line end", "x\r\n--b", 1},
        {"a closing one counts too", "--b\r\nX\r\n--b--", 2},
        {"not at the start of a line", "x--b\r\n x--b", 0},
        {"back to back", "\r\n--b\r\n--b\r\n--b", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(count_delimiters(c.body, "b"), c.count);
        MultipartReader reader;
        // The middle falls inside a delimiter in several rows: "--b\r\n" is cut at 2, between the
        // dashes and the b, and the 15 bytes of three back to back at 7, between a line end and
        // its dashes. The outcome is ignored, as this table is only about the count.
        read_in_pieces(reader, c.body, "b", {c.body.size() / 2});
        EXPECT_EQ(reader.delimiters, c.count);
    }
}

}

}
