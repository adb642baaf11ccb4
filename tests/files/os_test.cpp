// The operating-system layer's files that are not regular files: a FIFO, a
// directory or a device is refused, and never waited on (each test that
// could block arms an alarm that fails it instead).  Standard output's
// redirection, in child processes.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/os.h"

namespace {

class Os : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = make_temp_dir("os_test");
        ASSERT_FALSE(dir.empty());
        alarm(20);  // a call that waits ends the test
    }
    void TearDown() override
    {
        alarm(0);
        EXPECT_TRUE(remove_temp_dir(dir));
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    static void write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(Os, OnlyRegularFilesAreReadOrWritten)
{
    write(path("regular"), "old bytes");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(path("directory").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", path("null").c_str()), 0);
    const struct {
        const char* name;
        bool regular;
    } cases[] = {
        {"regular", true}, {"fifo", false}, {"directory", false}, {"zero", false}, {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        uint32_t size = 7;
        void* view = map_whole_file(p.c_str(), UINT32_MAX, &size);
        EXPECT_EQ(view != nullptr, c.regular);
        if (view) unmap_file(view, size);
        void* copy = read_whole_file(p.c_str(), UINT32_MAX, &size);
        EXPECT_EQ(copy != nullptr, c.regular);
        EXPECT_EQ(size, c.regular ? 9u : 0u);
        free(copy);
        for (int32_t write : {0, 1}) {
            FILE* file = open_regular_file(p.c_str(), write);
            EXPECT_EQ(file != nullptr, c.regular) << (write ? "writing" : "reading");
            if (file) fclose(file);
        }
        struct stat info;
        ASSERT_EQ(stat(p.c_str(), &info), 0);
        EXPECT_EQ(S_ISREG(info.st_mode), c.regular) << "replaced";
    }
    // A FIFO with a reader is refused for writing too, with nothing written.
    int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(open_regular_file(path("fifo").c_str(), 1), nullptr);
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    close(reader);

    EXPECT_EQ(open_regular_file(path("missing").c_str(), 0), nullptr);
    EXPECT_EQ(open_regular_file(nullptr, 0), nullptr);
}

TEST_F(Os, RegularFilesAreReadAndWrittenWhole)
{
    write(path("file"), "old bytes, longer");
    FILE* in = open_regular_file(path("file").c_str(), 0);
    ASSERT_NE(in, nullptr);
    char text[64] = {};
    EXPECT_EQ(fread(text, 1, sizeof text, in), 17u);
    fclose(in);
    FILE* out = open_regular_file(path("file").c_str(), 1);  // truncated
    ASSERT_NE(out, nullptr);
    fputs("new", out);
    fclose(out);
    EXPECT_EQ(read(path("file")), "new");
    out = open_regular_file(path("made").c_str(), 1);  // created
    ASSERT_NE(out, nullptr);
    fclose(out);
    EXPECT_EQ(read(path("made")), "");
}

// The status of a child process that runs `body` and exits with its result.
int child_status(const std::function<int()>& body)
{
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

int32_t handled = 0;
void count_interrupt(int32_t) { handled++; }

bool ignored(int signal_number)
{
    struct sigaction current = {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Under nohup (or as a shell's background job) a signal is ignored from the
// start: it stays so, and only the others are caught and later released.
TEST_F(Os, InterruptsIgnoredAtStartStayIgnored)
{
    const int status = child_status([] {
        signal(SIGHUP, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        catch_interrupts(count_interrupt);
        if (!ignored(SIGHUP)) return 1;
        raise(SIGHUP);
        if (interrupt_received() != 0 || handled != 0) return 2;
        release_interrupts();
        if (!ignored(SIGHUP)) return 3;
        struct sigaction current = {};
        sigaction(SIGTERM, nullptr, &current);
        return current.sa_handler == SIG_DFL ? 0 : 4;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The first interrupt is recorded and handled; the second ends the process
// as its default action does, and so does the watchdog with its status;
// neither leaves the marked temporary file.
TEST_F(Os, EndsWithoutCleanUpsRemoveTheTemporaryFile)
{
    const std::string temporary = path("cache.pt.1.tmp");
    const struct {
        const char* name;
        bool second_signal;
    } cases[] = {{"second signal", true}, {"watchdog", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = child_status([&] {
            catch_interrupts(count_interrupt);
            FILE* file = create_new_file(temporary.c_str());
            if (!file) return 1;
            mark_temporary_file(temporary.c_str());
            raise(SIGTERM);
            if (interrupt_received() != SIGTERM || handled != 1) return 2;
            if (access(temporary.c_str(), F_OK) != 0) return 3;
            if (c.second_signal) raise(SIGINT);
            arm_exit_watchdog(50, 143);
            for (;;) pause();
        });
        if (c.second_signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
        EXPECT_NE(access(temporary.c_str(), F_OK), 0);
    }
}

// Prints `line` in a child whose standard output is redirected to `target`;
// the child ends with _exit, so only what was already written counts.
void redirected_child(const std::string& target, const char* line)
{
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        redirect_output(target.c_str());
        fputs(line, stdout);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Os, OutputIsLineBufferedAndNeverWaits)
{
    // A regular file: truncated, and each whole line is there at once.
    write(path("out.txt"), "a longer old content\n");
    redirected_child(path("out.txt"), "one line\npart");
    EXPECT_EQ(read(path("out.txt")), "one line\n");

    // A FIFO without a reader: the output goes nowhere, without waiting.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    redirected_child(path("fifo"), "lost\n");

    // A FIFO with a reader gets the lines.
    int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    redirected_child(path("fifo"), "read\n");
    char text[16] = {};
    EXPECT_EQ(::read(reader, text, sizeof text), 5);
    EXPECT_STREQ(text, "read\n");
    close(reader);

    // A directory: nowhere, too.
    ASSERT_EQ(mkdir(path("directory").c_str(), 0700), 0);
    redirected_child(path("directory"), "lost\n");
}

}  // namespace
