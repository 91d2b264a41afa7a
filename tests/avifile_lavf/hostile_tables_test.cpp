// Files whose tables claim far more than they hold must not take memory by
// those claims: libavformat sizes its MP4 tables by the counts a file gives,
// before our reader sees them. Each file is opened in a child process, whose
// peak memory is its own.

#include "vfw.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

long peak_kib()
{
    FILE *f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (f != nullptr && fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = atol(line + 6);
    if (f != nullptr)
        fclose(f);
    return kib;
}

// Peak memory, in MiB, of a child that opens `path` as the player does.
long open_in_child(const std::string &path)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        AVIFileInit();
        PAVISTREAM stream = NULL;
        if (AVIStreamOpenFromFileA(&stream, path.c_str(), streamtypeVIDEO, 0, OF_READ, NULL) == 0)
            AVIStreamRelease(stream);
        long mib = peak_kib() / 1024;
        ssize_t ignored = write(pipe_fds[1], &mib, sizeof mib);
        (void)ignored;
        _exit(0);
    }
    close(pipe_fds[1]);
    long mib = -1;
    if (read(pipe_fds[0], &mib, sizeof mib) != (ssize_t)sizeof mib)
        mib = -1;
    close(pipe_fds[0]);
    int status;
    waitpid(child, &status, 0);
    return mib;
}

TEST(hostile_tables, take_no_memory_by_their_claims)
{
    // 3 KB claiming 134 million chunks (1 GiB of offsets), and 2.3 KB whose
    // fragment claims 89 million samples (a 2 GiB index, then filled).
    for (const char *name : {"mp4_chunk_table_of_1_gib.mp4", "mp4_fragment_index_of_2_gib.mp4"}) {
        long mib = open_in_child(std::string(HOSTILE_SEEDS) + "/" + name);
        ASSERT_GE(mib, 0) << name;
        EXPECT_LT(mib, 256) << name << ": peak " << mib << " MiB";
    }
}

} // namespace
