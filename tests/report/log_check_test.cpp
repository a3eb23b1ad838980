// SPDX-License-Identifier: ISC

#include "log_check.h"
#include "path_list.h"
#include "run_program.h"
#include "test_signer.h"
#include "verdict_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace vali {

namespace {

const std::string STREAM = "APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\n";

// The entry a walk of `directory` takes first.
LogPath first_walked(const std::string& directory)
{
    // The entry comes from a real walk, so that it carries the walked mark the check goes by. The
    // caller may then replace the file behind it, as the path has already been taken.
    PathList paths;
    paths.arguments = {directory};
    LogPath log;
    EXPECT_TRUE(next_log_path(paths, log));
    EXPECT_TRUE(log.walked);
    return log;
}

// Checks `log`; a check still waiting after a few seconds fails the test and
// is let go by a writer that comes and goes on the FIFO at `path`.
Verdict check_in_time(const LogPath& log)
{
    // The check runs on its own thread so that the wait for it can be limited. It holds `log` by
    // reference, which stays good because get() below waits for the thread to end.
    auto check = std::async(std::launch::async, [&] { return check_listed_log(log, 1); });
    if (check.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the check of " << log.path << " waits";
        // Without O_NONBLOCK this open could itself wait for a reader. With it, the open fails at
        // once when nobody reads the FIFO; when the check does, opening and closing gives it an
        // end of file, so that it returns.
        const int writer = open(log.path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            (void)close(writer);
    }
    return check.get();
}

}

TEST(CheckListedLog, ChecksAWalkedEntryOnlyWhileItIsStillARegularFile)
{
    const struct {
        const char* why;
        // Puts something else at the walked path, between the walk and the check.
        std::function<void(const std::string&)> replace;
        Reason reason;
        const char* words;
    } cases[] = {
        {"a regular file stays a log", [](const std::string&) {}, Reason::valid, "signed with key test_key.pub"},
        {"a FIFO would wait for a writer",
            [](const std::string& path) {
                // A failed assertion in here leaves only this function, not the test, which goes
                // on to the check.
                ASSERT_EQ(unlink(path.c_str()), 0);
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            },
            Reason::cannot_open, "cannot open the file: it is no longer a regular file"},
        {"a link to a device could never end",
            [](const std::string& path) {
                ASSERT_EQ(unlink(path.c_str()), 0);
                ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
            },
            Reason::cannot_open, "cannot open the file: it is no longer a regular file"},
        {"a directory",
            [](const std::string& path) {
                ASSERT_EQ(unlink(path.c_str()), 0);
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            },
            Reason::cannot_open, "cannot open the file: it is no longer a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string directory = make_temporary_directory();
        write_file(directory + "/a.igc", signed_log(STREAM));
        const LogPath log = first_walked(directory);
        // The replacement below acts on this path, so the walk must have found the very file
        // written above.
        ASSERT_EQ(log.path, directory + "/a.igc");
        c.replace(log.path);
        const Verdict verdict = check_in_time(log);
        EXPECT_EQ(verdict.reason, c.reason);
        // The words are compared too, as three of the cases share one reason.
        EXPECT_EQ(describe_verdict(verdict), c.words);
        std::filesystem::remove_all(directory);
    }
}

// A path given by name is opened as vali-pelmora opens it: a FIFO is read.
TEST(CheckListedLog, ReadsAFifoGivenByName)
{
    const std::string directory = make_temporary_directory();
    const std::string fifo = directory + "/given.igc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits for the other end, so the writer needs a thread of its own. It starts
    // first and waits in open until the check opens the FIFO for reading.
    auto writer = std::async(std::launch::async, [&] {
        const int descriptor = open(fifo.c_str(), O_WRONLY);
        const std::string log = signed_log(STREAM);
        // A short write counts as a failure, since the check would then see a cut log.
        const bool written
            = descriptor >= 0 && write(descriptor, log.data(), log.size()) == static_cast<ssize_t>(log.size());
        if (descriptor >= 0)
            (void)close(descriptor);
        return written;
    });
    LogPath log;
    // Only the path is set; `walked` keeps its default, unlike in the entries that first_walked
    // returns.
    log.path = fifo;
    const Verdict verdict = check_in_time(log);
    EXPECT_EQ(verdict.reason, Reason::valid);
    // The wait is limited here because get() alone would wait as long as the writer does.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(writer.get());
    std::filesystem::remove_all(directory);
}

}
