// SPDX-License-Identifier: ISC

#include "hashing_choice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace vali {

namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

constexpr long EIGHT_MIB = 8L * 1024 * 1024;

// A regular file of `size` bytes, all of them a hole.
FilePtr file_of_size(long size)
{
    FilePtr file(std::tmpfile(), &std::fclose);
    // ftruncate lengthens the empty file without writing data, so a case of 8 MiB needs no 8 MiB
    // written. When it fails, reset closes the file and the caller gets null, which its
    // ASSERT_TRUE reports.
    if (file && ftruncate(fileno(file.get()), size) != 0)
        file.reset();
    return file;
}

TEST(HashingChoice, HashesAsideALargeRegularFileOnlyWithASecondCpu)
{
    // Both limits are tried from each side: exactly 8 MiB against one byte less, and two CPUs
    // against one.
    const struct {
        const char* why;
        long size;
        std::size_t free_cpus;
        Hashing want;
    } cases[] = {
        {"8 MiB and two CPUs", EIGHT_MIB, 2, Hashing::aside},
        {"8 MiB and many CPUs", EIGHT_MIB, 64, Hashing::aside},
        {"8 MiB and the calling thread's CPU alone", EIGHT_MIB, 1, Hashing::here},
        {"8 MiB and no CPU to spare", EIGHT_MIB, 0, Hashing::here},
        {"a byte short of 8 MiB", EIGHT_MIB - 1, 2, Hashing::here},
        {"an empty file", 0, 2, Hashing::here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const FilePtr file = file_of_size(c.size);
        ASSERT_TRUE(file);
        EXPECT_EQ(hashing_for(file.get(), c.free_cpus), c.want);
    }
}

TEST(HashingChoice, HashesAPipeWhereItIsRead)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const FilePtr reader(fdopen(ends[0], "rb"), &std::fclose);
    ASSERT_TRUE(reader);
    // Nothing was written to the pipe and its write end is still open, so a read would block here:
    // the choice has to be made without one.
    EXPECT_EQ(hashing_for(reader.get(), 2), Hashing::here);
    close(ends[1]);
}

}

}
