#include "StackWalkerImplLinux.h"

#include <QString>

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/auxv.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace execution_monitor_impl {

namespace {

// dladdr names the executable by argv[0], which may be relative; the report wants its path.
const void* g_executableBase = nullptr;
QString* g_executablePath = nullptr;

// Frames of the crash path itself (handler, monitor, walker) that lie above the faulting one.
constexpr int kCrashPathFrames = 64;

QString demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) {
        return QString::fromLatin1(name);
    }
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

} // namespace

StackWalkerImplLinux::StackWalkerImplLinux(const void* context)
{
    if (context != nullptr) {
        m_hasContext = true;
        m_programCounter = quint64(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    }
}

QList<StackFrame> StackWalkerImplLinux::walk(int skip, int maximum)
{
    QList<StackFrame> frames;
    if (maximum <= 0 || skip < 0) {
        return frames;
    }
    std::vector<void*> buffer(size_t(skip) + size_t(maximum) + kCrashPathFrames);
    const int count = ::backtrace(buffer.data(), int(buffer.size()));
    // Without a context the first entry is this function.
    int first = 1;
    if (m_hasContext) {
        first = -1;
        for (int i = 0; i < count; ++i) {
            if (quint64(quintptr(buffer[i])) == m_programCounter) {
                first = i;
                break;
            }
        }
        if (first < 0) {
            // The unwinder did not get past the signal frame: the faulting address is all we know.
            if (skip == 0) {
                frames.append(resolve(m_programCounter, false));
            }
            return frames;
        }
    }
    for (int i = first + skip; i < count && frames.size() < maximum; ++i) {
        frames.append(resolve(quint64(quintptr(buffer[i])), !m_hasContext || i != first));
    }
    return frames;
}

void StackWalkerImplLinux::prepare()
{
    void* probe[2];
    ::backtrace(probe, 2);
    Dl_info info;
    if (::dladdr(reinterpret_cast<void*>(::getauxval(AT_ENTRY)), &info) != 0) {
        g_executableBase = info.dli_fbase;
    }
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    if (length > 0 && size_t(length) < sizeof(path)) {
        g_executablePath = new QString(QString::fromLocal8Bit(path, length));
    }
}

StackFrame StackWalkerImplLinux::resolve(quint64 address, bool isReturnAddress)
{
    const quintptr lookup = quintptr(address) - (isReturnAddress && address > 0 ? 1 : 0);
    Dl_info info {};
    void* symbolEntry = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(lookup), &info, &symbolEntry, RTLD_DL_SYMENT) == 0) {
        return StackFrame(address, QString(), QString());
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(symbolEntry);
    QString module;
    if (g_executablePath != nullptr && info.dli_fbase == g_executableBase) {
        module = *g_executablePath;
    } else if (info.dli_fname != nullptr) {
        module = QString::fromLocal8Bit(info.dli_fname);
    }
    QString name;
    // The nearest exported symbol may belong to another function when this one is not
    // exported; its size tells.
    const bool insideSymbol = symbol != nullptr && info.dli_saddr != nullptr
        && (symbol->st_size == 0 || lookup < quintptr(info.dli_saddr) + symbol->st_size);
    if (info.dli_sname != nullptr && insideSymbol) {
        name = demangled(info.dli_sname);
    }
    // The load bias, not the base: for a position-dependent executable the two differ, and
    // addr2line takes the address less the bias.
    Dl_info ignored {};
    link_map* map = nullptr;
    quint64 loadAddress = 0;
    if (::dladdr1(reinterpret_cast<void*>(lookup), &ignored, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0
        && map != nullptr) {
        loadAddress = quint64(map->l_addr);
    }
    return StackFrame(address, name, module, QString(), 0, loadAddress);
}

} // namespace execution_monitor_impl
