// The owner of a system handle gives back exactly what it holds, once: here
// with real descriptors, whose state the kernel tells (F_GETFD fails with
// EBADF on a closed one).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "core/CUniqueFd.h"

namespace {

bool IsOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A pipe's two ends, each held by its own owner.
struct SPipe {
    SPipe()
    {
        int an[2] = {-1, -1};
        EXPECT_EQ(::pipe2(an, O_CLOEXEC), 0);
        read.Reset(an[0]);
        write.Reset(an[1]);
    }
    CUniqueFd read;
    CUniqueFd write;
};

TEST(UniqueResource, DroppingTheOwnerClosesWhatItHolds)
{
    int fd = -1;
    {
        SPipe pipe;
        fd = pipe.read.Get();
        ASSERT_TRUE(pipe.read.IsValid());
        ASSERT_TRUE(IsOpenDescriptor(fd));
    }
    EXPECT_FALSE(IsOpenDescriptor(fd));
}

TEST(UniqueResource, AMoveHandsTheDescriptorOnAndLeavesNone)
{
    SPipe pipe;
    const int fd = pipe.read.Get();
    CUniqueFd moved(std::move(pipe.read));
    EXPECT_EQ(moved.Get(), fd);
    EXPECT_FALSE(pipe.read.IsValid());
    EXPECT_EQ(pipe.read.Get(), -1);

    // Assigning over an owner closes what it held before.
    const int nWrite = pipe.write.Get();
    moved = std::move(pipe.write);
    EXPECT_EQ(moved.Get(), nWrite);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_TRUE(IsOpenDescriptor(nWrite));
}

TEST(UniqueResource, ReleaseGivesUpAndCloseSaysWhetherClosingWorked)
{
    SPipe pipe;
    const int fd = pipe.read.Release();
    EXPECT_FALSE(pipe.read.IsValid());
    EXPECT_TRUE(IsOpenDescriptor(fd));
    // Nothing held: closing has nothing to fail at.
    EXPECT_TRUE(pipe.read.Close());

    // A descriptor closed behind the owner's back: its close fails, and the
    // owner holds nothing afterwards either way.
    pipe.read.Reset(fd);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_FALSE(pipe.read.Close());
    EXPECT_FALSE(pipe.read.IsValid());

    EXPECT_TRUE(pipe.write.Close());
    EXPECT_FALSE(pipe.write.IsValid());
}

}  // namespace
