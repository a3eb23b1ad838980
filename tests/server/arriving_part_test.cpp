// SPDX-License-Identifier: ISC

#include "arriving_part.h"
#include "multipart_upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vali {

namespace {

constexpr char BOUNDARY[] = "b0und";
const std::string LOG = "APEL0A7\r\nB1015124712345N00823456EA012340125601207\r\n-b0un\r\n\r\n--b0un\r\nGABCD\r\n";
const std::string FILE_HEADERS = "Content-Disposition: form-data; name=\"file\"; filename=\"a.igc\"\r\n";

}

// The body arrives a byte at a time: the content vouched for never reaches
// past the content of the part it found, and once the whole body is in, it
// is the first file part's whole content where split_multipart finds one.
TEST(ArrivingPart, VouchesOnlyForContentAndFindsTheFirstPart)
{
    const struct {
        const char* why;
        std::string body;
        // Whether the first part is the file part split_multipart returns first.
        bool first_is_file;
    } cases[] = {
        {"one file part", "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--\r\n", true},
        {"a preamble", "preamble\r\n\r\n--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--", true},
        {"padding after the delimiter", "--b0und \t\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und--\r\n", true},
        {"two file parts",
            "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG + "\r\n--b0und\r\n" + FILE_HEADERS + "\r\nx\r\n--b0und--",
            true},
        // Found, but the split does not take it: the check starts afresh.
        {"a text part first",
            "--b0und\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhi\r\n--b0und\r\n" + FILE_HEADERS
                + "\r\n" + LOG + "\r\n--b0und--",
            false},
        {"a part without headers", "--b0und\r\n\r\n" + LOG + "\r\n--b0und--\r\n", false},
        {"an empty file part", "--b0und\r\n" + FILE_HEADERS + "\r\n\r\n--b0und--\r\n", true},
        {"no closing delimiter", "--b0und\r\n" + FILE_HEADERS + "\r\n" + LOG, false},
        {"no delimiter at all", "a preamble\r\n\r\nand no part", false},
        {"headers that never end", "--b0und\r\n" + FILE_HEADERS + "B1234\r\nB5678\r\n--b0und--", false},
    };
    const std::string delimiter = std::string("\r\n--") + BOUNDARY;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.why);
        ArrivingPart part;
        start_arriving_part(part, BOUNDARY);
        std::size_t vouched = 0;
        for (std::size_t size = 0; size <= test.body.size(); ++size) {
            const std::string_view so_far(test.body.data(), size);
            vouched = arrived_content(part, so_far);
            if (vouched == 0)
                continue;
            ASSERT_TRUE(part.found);
            const std::size_t next = test.body.find(delimiter, part.begin);
            const std::size_t content = (next == std::string::npos ? test.body.size() : next) - part.begin;
            ASSERT_LE(vouched, content) << "at " << size << " bytes";
            ASSERT_LE(part.begin + vouched, size);
        }
        std::vector<UploadPart> parts;
        if (split_multipart(test.body, BOUNDARY, parts) != MultipartOutcome::split || parts.empty()) {
            EXPECT_FALSE(test.first_is_file);
            continue;
        }
        EXPECT_EQ(part.found && part.begin == parts.front().begin, test.first_is_file);
        if (test.first_is_file) {
            EXPECT_EQ(vouched, parts.front().end - parts.front().begin);
        }
    }
}

// A 32 MiB part arriving 8 KiB at a time. After each piece a delimiter is
// written over content that was searched more than half a piece ago: were a
// byte searched again with each piece, the tracker would end the part there.
TEST(ArrivingPart, SearchesEachByteOfALargePartOnce)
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
    ArrivingPart part;
    start_arriving_part(part, BOUNDARY);
    std::size_t vouched = 0;
    for (std::size_t size = std::min(PIECE, body.size());; size = std::min(size + PIECE, body.size())) {
        vouched = arrived_content(part, std::string_view(body.data(), size));
        if (size < end + delimiter.size()) {
            ASSERT_FALSE(part.ended) << "ended at " << part.end << " with " << size << " bytes in";
        }
        if (size == body.size())
            break;
        const std::size_t planted = size - PIECE / 2 - delimiter.size();
        if (part.found && planted >= begin && planted < end)
            body.replace(planted, delimiter.size(), delimiter);
    }
    ASSERT_TRUE(part.found);
    EXPECT_EQ(part.begin, begin);
    ASSERT_TRUE(part.ended);
    EXPECT_EQ(part.end, end);
    EXPECT_EQ(vouched, end - begin);
}

// A first part whose delimiter line or headers readers could read in other
// ways: the split refuses the body, and the tracker vouches for none of it,
// however much of it has arrived.
TEST(ArrivingPart, VouchesForNothingTheSplitRefuses)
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
        ArrivingPart part;
        start_arriving_part(part, BOUNDARY);
        for (std::size_t size = 0; size <= test.body.size(); ++size)
            ASSERT_EQ(arrived_content(part, std::string_view(test.body.data(), size)), 0U) << "at " << size << " bytes";
    }
}

}
