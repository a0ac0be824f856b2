#pragma once

#include <QString>
#include <QtGlobal>

// One frame of a crash report's call stack; unknown parts are empty (line 0).
class StackFrame {
public:
    StackFrame() = default;
    StackFrame(quint64 address, const QString& symbolName, const QString& module, const QString& sourceFile = {},
        int sourceLine = 0, quint64 moduleLoadAddress = 0);

    quint64 address() const { return m_address; }
    QString symbolName() const { return m_symbolName; }
    QString module() const { return m_module; }
    QString sourceFile() const { return m_sourceFile; }
    int sourceLine() const { return m_sourceLine; }
    // What the module's addresses are shifted by in this process: the address less this one is
    // the address in the module's file, as addr2line takes it. 0 when unknown or not shifted.
    quint64 moduleLoadAddress() const { return m_moduleLoadAddress; }

    // "module - symbol, line: N"; an unknown symbol prints as its address, "0x...()".
    QString toString() const;

private:
    quint64 m_address = 0;
    QString m_symbolName;
    QString m_module;
    QString m_sourceFile;
    int m_sourceLine = 0;
    quint64 m_moduleLoadAddress = 0;
};
