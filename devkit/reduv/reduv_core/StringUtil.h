#pragma once

#include <QString>
#include <QStringList>

#include <type_traits>

// Static text helpers shared by every text form, thread name and per-parent singleton.
class StringUtil {
public:
    StringUtil() = delete;

    // "ns::Class::method" -> "ns::Class"; a null string and one critical line on bad input.
    static QString fullClassNameFromFullMethodName(const QString& fullMethodName);
    // "ns::Class::method" -> "Class"; a null string and one critical line on bad input.
    static QString shortClassNameFromFullMethodName(const QString& fullMethodName);

    // The qualified method name of a compiler signature: return type, specifiers, parameters
    // and qualifiers dropped ("static QString ns::Foo::toString() const" -> "ns::Foo::toString").
    // A lambda is named after the function it is written in; operators and template
    // arguments stay part of the name.
    static QString fullMethodNameFromSignature(const char* signature);
    // The same name split at its own "::" (not those inside template arguments); empty parts
    // are dropped.
    static QStringList methodNamePartsFromSignature(QStringView signature);

    static QStringList splitToLines(const QString& text);

    // True only when the whole text is an integer of that base fitting 64 bits; only then
    // is the output written.
    static bool toInt64(const QString& text, qint64* output, int base = 10);

    static QString toPercentString(double part, double total);

    // General notation with 6 significant digits, as printf's %g.
    static QString toGeneralString(double value);
};

// The qualified name of the enclosing method, for text forms and thread names.
#define REDUV_FULL_METHOD_NAME (StringUtil::fullMethodNameFromSignature(Q_FUNC_INFO))
// The bare name of the class whose member function uses it, as a literal (no parsing at run
// time): REDUV_SHORT_CLASS_NAME(HostPort). The compiler refuses the name of another class.
#define REDUV_SHORT_CLASS_NAME(Class) (reduvCheckedShortClassName<Class>(this, QStringLiteral(#Class)))

template <typename Class, typename Enclosing> inline QString reduvCheckedShortClassName(const Enclosing*, QString name)
{
    static_assert(std::is_same_v<Class, Enclosing>, "REDUV_SHORT_CLASS_NAME names another class than its own");
    return name;
}
