#pragma once

#include <QtGlobal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

// The lowest descriptor the kernel would hand out now.
inline int lowestFreeDescriptor()
{
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
        ::close(probe);
    }
    return probe;
}

// While it lives, this process may open only `headroom` descriptors beyond those open now: the
// soft limit is lowered to just above them, and restored afterwards. With a floor, descriptors
// (on /dev/null) are held first until the limit reaches it: under a small limit the reserve a
// process keeps for itself may be smaller than the headroom.
class OpenFilesHeadroom {
public:
    explicit OpenFilesHeadroom(int headroom, int floor = 0)
    {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_original), 0);
        while (lowestFreeDescriptor() + headroom < floor) {
            m_fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        }
        rlimit lowered = m_original;
        lowered.rlim_cur = rlim_t(lowestFreeDescriptor() + headroom);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        m_limit = qint64(lowered.rlim_cur);
    }
    ~OpenFilesHeadroom()
    {
        setrlimit(RLIMIT_NOFILE, &m_original);
        for (const int filler : m_fillers) {
            ::close(filler);
        }
    }
    OpenFilesHeadroom(const OpenFilesHeadroom&) = delete;
    OpenFilesHeadroom& operator=(const OpenFilesHeadroom&) = delete;

    qint64 limit() const { return m_limit; }

private:
    rlimit m_original {};
    qint64 m_limit = 0;
    std::vector<int> m_fillers;
};

// Only descriptors of the reserve a process keeps for itself (DescriptorReserve) left free: four,
// under a limit of at least 32, whose reserve of a quarter holds all of them. More than one, as
// the sanitizers' runtime opens a pipe of its own now and then.
class ReserveOnlyHeadroom : public OpenFilesHeadroom {
public:
    ReserveOnlyHeadroom()
        : OpenFilesHeadroom(4, 32)
    {
    }
};
