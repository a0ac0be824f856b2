/*
 * Holds one frame's values and joins the known ones into a report line.
 */
#include "StackFrame.h"

StackFrame::StackFrame(quint64 address, const QString& symbolName, const QString& module, const QString& sourceFile,
    int sourceLine, quint64 moduleLoadAddress)
    : m_address(address)
    , m_symbolName(symbolName)
    , m_module(module)
    , m_sourceFile(sourceFile)
    , m_sourceLine(sourceLine)
    , m_moduleLoadAddress(moduleLoadAddress)
{
}

QString StackFrame::toString() const
{
    QString result;
    if (!m_module.isEmpty()) {
        result += m_module + QStringLiteral(" - ");
    }
    if (!m_symbolName.isEmpty()) {
        result += m_symbolName;
    } else {
        // Pads to 8 hex digits below 2^32 and to 16 from there on: 0x1234 prints as 0x00001234().
        const int digits = m_address < (quint64(1) << 32) ? 8 : 16;
        result += QStringLiteral("0x%1()").arg(m_address, digits, 16, QLatin1Char('0'));
    }
    // The presence of a file decides, not the line number.
    if (!m_sourceFile.isEmpty()) {
        result += QStringLiteral(", line: ") + QString::number(m_sourceLine);
    }
    return result;
}
