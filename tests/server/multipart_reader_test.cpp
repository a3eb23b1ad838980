// SPDX-License-Identifier: ISC

#include "multipart_reader.h"
#include "multipart_split_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr char BOUNDARY[] = "b0und";
const std::string LOG = "APEL0A7\r\nB1015124712345N00823456EA012340125601207\r\n-b0un\r\n\r\n--b0un\r\nGABCD\r\n";
const std::string FILE_HEADERS = "Content-Disposition: form-data; name=\"file\"; filename=\"a.igc\"\r\n";

std::vector<std::size_t> every_byte(std::size_t size)
{
    std::vector<std::size_t> cuts(size);
    for (std::size_t i = 0; i < size; ++i)
        cuts[i] = i;
    return cuts;
}

}

// The body arrives a byte at a time: the content vouched for never reaches
// past the content of the part it found, and once the whole body is in, it
// is the first file part's whole content where the split finds one.
TEST(MultipartReader, VouchesOnlyForContentAndFindsTheFirstFilePart)
{
    const struct {
        const char* why;
        std::string body;
        // Whether the split finds a file part.
        bool has_file;
    } cases[] = {
        {"one file part", "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--\r\n", true},
        {"a preamble", "preamble\r\n\r\n--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--", true},
        {"padding after the delimiter", "--b0und \t\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--\r\n", true},
        {"two file parts",
            "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und\r\n" + FILE_HEADERS + "\r\nx\r\n--b0und--",
            true},
        {"a text part first",
            "--b0und\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhi\r\n--b0und\r\n" + FILE_HEADERS
                + "\r\n" + LOG + "\r\n--b0und--",
            true},
        {"a part without headers", "--b0und\r\n\r\n" + LOG + "\r\n--b0und--\r\n", false},
        {"an empty file part", "--b0und\r\n" + FILE_HEADERS + "\r\n\r\n--b0und--\r\n", true},
        {"no closing delimiter", "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG, false},
        {"no delimiter at all", "a preamble\r\n\r\nand no part", false},
        {"headers that never end", "--b0und\r\n" + FILE_HEADERS + "B1234\r\nB5678\r\n--b0und--", false},
    };
    const std::string delimiter = std::string("\r\n--") + BOUNDARY;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        MultipartReader reader;
        start_multipart(reader, BOUNDARY);
        reader.parts.reserve(4);
        for (std::size_t size = 0; size <= test.body.size(); ++size) {
            read_multipart(reader, std::string_view(test.body.data(), size));
            if (reader.first_certain == 0)
                continue;
            ASSERT_TRUE(reader.first_found);
            const std::size_t next = test.body.find(delimiter, reader.first_begin);
            const std::size_t content = (next == std::string::npos ? test.body.size() : next) - reader.first_begin;
            ASSERT_LE(reader.first_certain, content) << "at " << size << " bytes";
            ASSERT_LE(reader.first_begin + reader.first_certain, size);
        }
        const MultipartOutcome outcome = finish_multipart(reader, test.body);
        std::vector<UploadPart> parts;
        if (split_multipart(test.body, BOUNDARY, parts) != MultipartOutcome::split || parts.empty()) {
            EXPECT_FALSE(test.has_file);
            EXPECT_TRUE(outcome != MultipartOutcome::split || reader.parts.empty());
            continue;
        }
        ASSERT_TRUE(test.has_file);
        ASSERT_EQ(outcome, MultipartOutcome::split);
        EXPECT_TRUE(reader.first_found);
        EXPECT_EQ(reader.first_begin, parts.front().begin);
        EXPECT_EQ(reader.first_certain, parts.front().end - parts.front().begin);
    }
}

// A 32 MiB part arriving 8 KiB at a time. After each piece a delimiter is
// written over content that was searched more than half a piece ago: were a
// byte searched again with each piece, the reader would end the part there.
TEST(MultipartReader, SearchesEachByteOfALargePartOnce)
{
    constexpr std::size_t CONTENT = std::size_t{32} << 20;
    constexpr std::size_t PIECE = 8192;
    const std::string delimiter = std::string("\r\n--") + BOUNDARY;
    std::string body = "--b0und\r\n" + FILE_HEADERS + "\r\n";
    const std::size_t begin = body.size();
    while (body.size() < begin + CONTENT)
        body += "B1015124712345N00823456EA012340125601207\r\n";
    const std::size_t end = body.size();
    body += delimiter + "--\r\n";
    MultipartReader reader;
    start_multipart(reader, BOUNDARY);
    reader.parts.reserve(1);
    for (std::size_t size = std::min(PIECE, body.size()); size < body.size();
         size = std::min(size + PIECE, body.size())) {
        read_multipart(reader, std::string_view(body.data(), size));
        if (size < end + delimiter.size()) {
            ASSERT_TRUE(reader.parts.empty())
                << "ended at " << reader.parts.front().end << " with " << size << " bytes in";
        }
        const std::size_t planted = size - PIECE / 2 - delimiter.size();
        if (reader.first_found && planted >= begin && planted < end)
            body.replace(planted, delimiter.size(), delimiter);
    }
    ASSERT_EQ(finish_multipart(reader, body), MultipartOutcome::split);
    ASSERT_EQ(reader.parts.size(), 1U);
    EXPECT_EQ(reader.parts.front().begin, begin);
    EXPECT_EQ(reader.parts.front().end, end);
    EXPECT_EQ(reader.first_certain, end - begin);
}

// A first part whose delimiter line or headers readers could read in other
// ways: the body is refused, and the reader vouches for none of it, however
// much of it has arrived.
TEST(MultipartReader, VouchesForNothingOfARefusedFirstPart)
{
    const struct {
        const char* why;
        std::string body;
    } cases[] = {
        {"a blank line of a lone LF", "--b0und\r\n" + FILE_HEADERS + "X-A: 1\n\n" + LOG + "\r\n\r\n\r\n--b0und--"},
        {"a header line ended by a lone CR", "--b0und\r\nX-A: 1\r" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--"},
        {"a header line without a colon", "--b0und\r\n" + FILE_HEADERS + "no colon\r\n\r\n" + LOG + "\r\n--b0und--"},
        {"a folded header line",
            "--b0und\r\n" + FILE_HEADERS + " ; filename=\"b.igc\"\r\n\r\n" + LOG + "\r\n--b0und--"},
        {"Content-Disposition twice", "--b0und\r\n" + FILE_HEADERS + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--"},
        {"quoted-printable",
            "--b0und\r\n" + FILE_HEADERS + "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + LOG
                + "\r\n--b0und--"},
        {"a delimiter line that goes on", "--b0und x\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        std::vector<UploadPart> parts;
        EXPECT_EQ(split_multipart(test.body, BOUNDARY, parts), MultipartOutcome::malformed);
        MultipartReader reader;
        start_multipart(reader, BOUNDARY);
        reader.parts.reserve(4);
        for (std::size_t size = 0; size <= test.body.size(); ++size) {
            read_multipart(reader, std::string_view(test.body.data(), size));
            ASSERT_EQ(reader.first_certain, 0U) << "at " << size << " bytes";
        }
        EXPECT_EQ(finish_multipart(reader, test.body), MultipartOutcome::malformed);
    }
}

// The reader adds a part only where the caller made room for it: it stops,
// asking for room, and goes on from there once it has some, with nothing
// lost or read twice.
TEST(MultipartReader, AddsPartsOnlyIntoRoomItIsGiven)
{
    const std::string part = "\r\n--b0und\r\n" + FILE_HEADERS + "\r\nx";
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += part;
    body += "\r\n--b0und--\r\n";
    MultipartReader reader;
    start_multipart(reader, BOUNDARY);
    finish_multipart(reader, body);
    EXPECT_TRUE(reader.needs_room);
    EXPECT_EQ(reader.parts.capacity(), 0U);
    reader.parts.reserve(3);
    finish_multipart(reader, body);
    EXPECT_TRUE(reader.needs_room);
    ASSERT_EQ(reader.parts.size(), 3U);
    reader.parts.reserve(20);
    EXPECT_EQ(finish_multipart(reader, body), MultipartOutcome::split);
    EXPECT_FALSE(reader.needs_room);
    ASSERT_EQ(reader.parts.size(), 20U);
    for (std::size_t i = 0; i < reader.parts.size(); ++i) {
        const UploadPart& got = reader.parts[i];
        EXPECT_EQ(body.substr(got.begin, got.end - got.begin), "x") << "part " << i;
        EXPECT_EQ(part_name(body, got), "a.igc") << "part " << i;
    }
    EXPECT_EQ(reader.delimiters, 21U);
}

namespace {

// Bodies put together from the pieces multipart bodies are made of, clean
// and broken, under a boundary that is cut short, run on or repeated in them.
std::string random_body(std::mt19937& random)
{
    static const char* const pieces[] = {"--b-0", "\r\n--b-0", "\r\n--b-0--", "\r\n--b-0--\r\n", "\r\n--b-0 \t",
        "\r\n--b-", "\r\n--b-0x", "\r\n", "\r", "\n", "\r\n\r\n", "-", "--", " ", "x",
        "Content-Disposition: form-data; name=\"file\"\r\n",
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.igc\"\r\n",
        "Content-Disposition: form-data; name=\"igcfile\"; filename=a.igc\r\n",
        "Content-Disposition: form-data; name=\"other\"\r\n", "Content-Disposition: form-data; name=file; name=x\r\n",
        "Content-Type: text/plain\r\n", "Content-Type: multipart/mixed\r\n", "Content-Transfer-Encoding: base64\r\n",
        "Content-Transfer-Encoding: binary\r\n", "X-A: 1\r\n", "no colon\r\n", " folded\r\n",
        "B1015124712345N00823456EA012340125601207\r\n", "ALOG\r\n"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::string body;
    for (int i = length(random); i > 0; --i)
        body += pieces[pick(random)];
    return body;
}

}

// Random bodies, whole and in random cuts, under both fields: the reader
// comes to what the split of the whole body comes to, with the same parts,
// and counts the delimiters the split counts.
TEST(MultipartReader, ReadsRandomBodiesInRandomCutsAsTheSplitDoes)
{
    std::mt19937 random(4711);
    constexpr std::string_view boundary = "b-0";
    for (int round = 0; round < 20000; ++round) {
        const std::string body = random_body(random);
        std::uniform_int_distribution<std::size_t> at(0, body.size());
        std::vector<std::size_t> cuts(static_cast<std::size_t>(round % 7));
        for (std::size_t& cut : cuts)
            cut = at(random);
        std::sort(cuts.begin(), cuts.end());
        if (round % 50 == 0)
            cuts = every_byte(body.size());
        for (const std::string_view field : {"file", "igcfile"}) {
            std::vector<UploadPart> expected;
            const MultipartOutcome outcome = split_multipart(body, boundary, expected, field);
            MultipartReader reader;
            ASSERT_EQ(read_in_pieces(reader, body, boundary, cuts, field), outcome) << "in '" << body << "'";
            ASSERT_EQ(reader.delimiters, count_delimiters(body, boundary)) << "in '" << body << "'";
            if (outcome != MultipartOutcome::split)
                continue;
            ASSERT_EQ(reader.parts.size(), expected.size()) << "in '" << body << "'";
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const UploadPart& got = reader.parts[i];
                const UploadPart& want = expected[i];
                ASSERT_EQ(std::tie(got.begin, got.end, got.has_name, got.name_quoted, got.name_begin, got.name_end),
                    std::tie(want.begin, want.end, want.has_name, want.name_quoted, want.name_begin, want.name_end))
                    << "part " << i << " in '" << body << "'";
            }
            if (!expected.empty()) {
                EXPECT_EQ(reader.first_begin, expected.front().begin);
                EXPECT_EQ(reader.first_certain, expected.front().end - expected.front().begin);
            }
        }
    }
}

}
