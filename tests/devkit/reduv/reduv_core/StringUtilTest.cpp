/*
 * Checks how StringUtil reduces a compiler's function signature to a qualified method name. One
 * test feeds fixed signatures in g++, clang and MSVC forms, along with broken text, and compares
 * exact results. The other takes the signatures that the building compiler writes for the members
 * of Box; their spelling varies, so it checks only the start, the end and the number of parts.
 */
#include "StringUtil.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace signature_test {

// Each member returns the signature the compiler gives for it.
template <typename T> struct Box {
    // Q_FUNC_INFO describes the function it stands in, so every member has to use it directly; a
    // shared helper would report its own name.
    static const char* make() { return Q_FUNC_INFO; }
    QString toString() const { return QString::fromUtf8(Q_FUNC_INFO); }
    const char* operator()(int) const { return Q_FUNC_INFO; }
    const char* operator<(const Box&) const { return Q_FUNC_INFO; }
    const char* operator<<(int) { return Q_FUNC_INFO; }
    // The return type brings angle brackets and a comma before the name, and the parameter brings
    // parentheses inside the parameter list.
    std::map<int, const char*> convert(const std::function<void()>&) { return { { 0, Q_FUNC_INFO } }; }
    const char* fromLambda()
    {
        // The macro sits in the lambda, so the signature is the lambda's, while the expected name
        // is that of the enclosing fromLambda.
        return [](int) { return Q_FUNC_INFO; }(1);
    }
};

} // namespace signature_test

namespace {

TEST(StringUtilTest, MethodNameFromSignatureTable)
{
    // The name cannot be found by cutting at the first space or parenthesis. In "void (*
    // Foo::handler(int))(int)" the first parenthesis opens the declarator and the last pair
    // belongs to the returned function type, so Foo::handler lies between them. Spaces, commas and
    // "::" inside template arguments belong to the name.
    const std::pair<const char*, const char*> cases[] = {
        // g++ forms: return types and specifiers go, templates and operators stay whole.
        { "static void CoreCrashReporter::onCrashReport(const QString&)", "CoreCrashReporter::onCrashReport" },
        { "QString User::toString() const", "User::toString" },
        { "int ExecutionMonitor::execute(const std::function<void()>&)", "ExecutionMonitor::execute" },
        { "virtual const char* ns::Foo::name() const", "ns::Foo::name" },
        { "static void ns::Box<T>::make() [with T = int]", "ns::Box<T>::make" },
        { "ns::Box<T>& ns::Box<T>::operator<<(int) [with T = int]", "ns::Box<T>::operator<<" },
        { "bool ns::Box<T>::operator<(const ns::Box<T>&) const [with T = int]", "ns::Box<T>::operator<" },
        { "bool ns::Box<T>::operator()(int) const [with T = int]", "ns::Box<T>::operator()" },
        { "ns::Box<T>::operator bool() const [with T = int]", "ns::Box<T>::operator bool" },
        { "std::map<U, int> ns::Box<T>::conv(U) [with U = int; T = int]", "ns::Box<T>::conv" },
        { "static void ns::Box<std::map<int, int> >::make()", "ns::Box<std::map<int, int> >::make" },
        { "ns::Box<T>::~Box() [with T = int]", "ns::Box<T>::~Box" },
        { "void* Foo::operator new(std::size_t)", "Foo::operator new" },
        { "void (* Foo::handler(int))(int)", "Foo::handler" },
        { "int (& Foo::table())[3]", "Foo::table" },
        { "void {anonymous}::helper()", "{anonymous}::helper" },
        { "int main(int, char**)", "main" },
        { "Foo::Foo(QObject*)", "Foo::Foo" },
        // A lambda is named after the function it is written in; a local class keeps its own.
        { "Foo::bar()::<lambda(int)>", "Foo::bar" },
        { "Foo::bar() const::<lambda()>::<lambda()>", "Foo::bar" },
        { "main(int, char**)::<lambda()>", "main" },
        { "void Foo::bar()::Local::run()", "Foo::bar::Local::run" },
        // clang forms.
        { "auto Foo::bar()::(anonymous class)::operator()(int) const", "Foo::bar" },
        { "static void ns::Box<int>::make() [T = int]", "ns::Box<int>::make" },
        { "void (anonymous namespace)::helper()", "(anonymous namespace)::helper" },
        // MSVC forms.
        { "void __thiscall Foo::bar(int)", "Foo::bar" },
        { "__cdecl Foo::Foo(int &,char **)", "Foo::Foo" },
        // Broken input gives what it can, never more than it holds.
        { "", "" },
        { "Foo::bar(", "Foo::bar" },
        { "Foo<(1 > 2)>::bar(int", "Foo<(1 > 2)>::bar" },
    };
    for (const auto& [signature, name] : cases) {
        EXPECT_EQ(StringUtil::fullMethodNameFromSignature(signature), QString::fromLatin1(name)) << signature;
    }
    EXPECT_EQ(StringUtil::fullMethodNameFromSignature(nullptr), QString());
    // Such text has no right answer, so the check is only that the call returns and gives no more
    // characters than it was given.
    for (const char* garbage : { "))::((<<", "operator", "(*(*(*", "<<<>>>::(", "::::", " [with", "a::operator" }) {
        EXPECT_LE(StringUtil::fullMethodNameFromSignature(garbage).size(), qsizetype(std::strlen(garbage))) << garbage;
    }
    // The qualified name holds five "::", but only the first and the last lie outside the angle
    // brackets, so it splits into three parts.
    EXPECT_EQ(StringUtil::methodNamePartsFromSignature(u"static void ns::Box<std::pair<a::B, c::D> >::run()"),
        QStringList({ "ns", "Box<std::pair<a::B, c::D> >", "run" }));
}

// What this compiler writes, whichever it is.
TEST(StringUtilTest, MethodNameFromThisCompilersSignatures)
{
    using signature_test::Box;
    // The nested template argument puts a comma and inner brackets into the class part of each
    // signature taken from this object.
    Box<std::map<int, int>> box;
    const QString qualified = QStringLiteral("signature_test::Box");
    const std::pair<QString, QString> cases[] = {
        { QString::fromUtf8(Box<int>::make()), QStringLiteral("::make") },
        { box.toString(), QStringLiteral("::toString") },
        { QString::fromUtf8(box(1)), QStringLiteral("::operator()") },
        { QString::fromUtf8(box < box), QStringLiteral("::operator<") },
        { QString::fromUtf8(box << 1), QStringLiteral("::operator<<") },
        { QString::fromUtf8(box.convert({}).at(0)), QStringLiteral("::convert") },
        { QString::fromUtf8(box.fromLambda()), QStringLiteral("::fromLambda") },
    };
    for (const auto& [signature, method] : cases) {
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid during the call.
        const QString name = StringUtil::fullMethodNameFromSignature(signature.toUtf8().constData());
        EXPECT_TRUE(name.startsWith(qualified) && name.endsWith(method))
            << signature.toStdString() << " -> " << name.toStdString();
        // The class part is the template with its arguments, whatever the compiler writes there.
        const QStringList parts = StringUtil::methodNamePartsFromSignature(signature);
        // The parts are the namespace, the class with its arguments and the method. The brackets
        // in operator< and operator<< must not be counted as template brackets, or the split would
        // go wrong. The assertion also guards the index below.
        ASSERT_EQ(parts.size(), 3) << name.toStdString();
        EXPECT_TRUE(parts[1].startsWith(u"Box<")) << name.toStdString();
    }
}

} // namespace
