#pragma once

#include <QtGlobal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
// soft limit is lowered to just above them, and restored afterwards.
class OpenFilesHeadroom {
public:
    explicit OpenFilesHeadroom(int headroom)
    {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_original), 0);
        rlimit lowered = m_original;
        lowered.rlim_cur = rlim_t(lowestFreeDescriptor() + headroom);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        m_limit = qint64(lowered.rlim_cur);
    }
    ~OpenFilesHeadroom() { setrlimit(RLIMIT_NOFILE, &m_original); }
    OpenFilesHeadroom(const OpenFilesHeadroom&) = delete;
    OpenFilesHeadroom& operator=(const OpenFilesHeadroom&) = delete;

    qint64 limit() const { return m_limit; }

private:
    rlimit m_original {};
    qint64 m_limit = 0;
};
