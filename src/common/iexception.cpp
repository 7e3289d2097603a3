/*
 * Carries an error with its place, arguments and chain of causes, and turns it into text or a
 * stream and back. Each exception points to its cause through a shared pointer, and the formatting
 * and writing methods walk that chain from the outermost exception inward. The text for what() is
 * built on first use and kept in m_what, so each change to an existing exception has to drop it.
 * serialize and deserialize must agree on the order of fields.
 */
#include "iexception.h"

#include "iistream.h"

IException::IException() = default;

IException::IException(const std::string &message)
    : m_message(message)
{
}

// Null file or function pointers become empty strings, since building a std::string from null is
// undefined.
IException::IException(IExceptionType kind, const char *file, int line, const char *function,
                       const std::string &message, std::vector<IVariant> args)
    : m_type(kind)
    , m_file(file ? file : "")
    , m_line(line)
    , m_function(function ? function : "")
    , m_message(message)
    , m_args(std::move(args))
{
}

// The cached text is left out and is rebuilt when the copy is asked for it. The cause is shared
// rather than duplicated.
IException::IException(const IException &other)
    : std::exception(other)
    , m_type(other.m_type)
    , m_file(other.m_file)
    , m_line(other.m_line)
    , m_function(other.m_function)
    , m_message(other.m_message)
    , m_args(other.m_args)
    , m_other(other.m_other)
{
}

IException::IException(IException &&other) noexcept = default;

IException &IException::operator=(const IException &other)
{
    // Self-assignment changes nothing, so a pointer obtained earlier from what() stays valid.
    if (this != &other) {
        m_type = other.m_type;
        m_file = other.m_file;
        m_line = other.m_line;
        m_function = other.m_function;
        m_message = other.m_message;
        m_args = other.m_args;
        m_other = other.m_other;
        // The cached text describes the old contents; without this, what() would go on returning
        // it.
        m_what.clear();
    }
    return *this;
}

IException &IException::operator=(IException &&other) noexcept = default;

IException::~IException() = default;

// Since a copy is attached, later changes to the argument do not show here, and attaching an
// exception to itself cannot close the chain into a loop.
void IException::setOther(const IException &cause)
{
    // Causes are immutable once attached, so copies may share them.
    m_other = std::make_shared<IException>(cause);
    m_what.clear();
}

std::string IException::format() const
{
    std::string text = m_message;
    if (!m_args.empty()) {
        text += " (";
        for (size_t i = 0; i < m_args.size(); ++i) {
            if (i)
                text += ", ";
            text += m_args[i].toString();
        }
        text += ")";
    }
    if (!m_function.empty() || !m_file.empty()) {
        text += " [";
        text += m_function;
        if (!m_file.empty()) {
            if (!m_function.empty())
                text += ", ";
            text += m_file + ":" + std::to_string(m_line);
        }
        text += "]";
    }
    return text;
}

std::string IException::formatAll() const
{
    std::string text = format();
    for (const IException *e = other(); e; e = e->other())
        text += "\n" + e->format();
    return text;
}

std::string IException::whatAll() const
{
    std::string text;
    for (const IException *e = this; e; e = e->other()) {
        // An exception without text adds no blank line; the walk still goes on to its causes.
        if (e->m_message.empty() && e->m_args.empty())
            continue;
        std::string line = e->m_message;
        if (!e->m_args.empty()) {
            // With no message the parenthesis opens the line, so no leading space is left, unlike
            // in format.
            line += line.empty() ? "(" : " (";
            for (size_t i = 0; i < e->m_args.size(); ++i) {
                if (i)
                    line += ", ";
                line += e->m_args[i].toString();
            }
            line += ")";
        }
        if (!text.empty())
            text += "\n";
        text += line;
    }
    return text;
}

const char *IException::what() const noexcept
{
    // Building the text can throw, for instance when memory runs out, and an exception leaving a
    // noexcept function would end the program. The fixed literal needs no allocation.
    try {
        // The text lives in the object, so the returned pointer holds until the exception is
        // assigned to, given a new cause or destroyed.
        if (m_what.empty())
            m_what = formatAll();
        return m_what.c_str();
    } catch (...) {
        return "IException";
    }
}

namespace {
// Bounds the cause chain read from a stream, so that a malicious peer cannot
// make the reader recurse without end.
constexpr int MAX_CAUSE_DEPTH = 64;

// deserialize reads these values in this same order, so a change here needs its match there. The
// argument count goes before the arguments to tell the reader where they end.
void writeOne(const IException &e, const std::shared_ptr<IIStream> &s)
{
    IVariant(static_cast<int>(e.type())).serialize(s);
    IVariant(e.file()).serialize(s);
    IVariant(e.line()).serialize(s);
    IVariant(e.function()).serialize(s);
    IVariant(e.message()).serialize(s);
    IVariant(static_cast<int>(e.args().size())).serialize(s);
    for (const IVariant &a : e.args())
        a.serialize(s);
}
} // namespace

void IException::serialize(const std::shared_ptr<IIStream> &stream) const
{
    // The chain is written flat: the number of exceptions, then each one,
    // outermost first.
    int depth = 0;
    // The chain is walked once to count and once to write, because the reader needs the length
    // first.
    for (const IException *e = this; e; e = e->other())
        ++depth;
    IVariant(depth).serialize(stream);
    for (const IException *e = this; e; e = e->other())
        writeOne(*e, stream);
}

IException IException::deserialize(const std::shared_ptr<IIStream> &stream)
{
    const int depth = IVariant::deserialize(stream).toInt();
    // A length of 0 is refused as well, since the result is the first element of the chain.
    if (depth < 1 || depth > MAX_CAUSE_DEPTH)
        throw IException(IEX_INTERNAL, "src/common/iexception", __LINE__, "IException::deserialize",
                         "Exception chain length " + std::to_string(depth) + " out of range 1 to " + std::to_string(MAX_CAUSE_DEPTH));
    std::vector<IException> chain;
    for (int i = 0; i < depth; ++i) {
        IException e;
        e.m_type = static_cast<IExceptionType>(IVariant::deserialize(stream).toInt());
        e.m_file = IVariant::deserialize(stream).toString();
        e.m_line = IVariant::deserialize(stream).toInt();
        e.m_function = IVariant::deserialize(stream).toString();
        e.m_message = IVariant::deserialize(stream).toString();
        const int64_t n = IVariant::deserialize(stream).toInt64();
        if (n < 0)
            throw IException(IEX_INTERNAL, "src/common/iexception", __LINE__, "IException::deserialize",
                             "Negative argument count " + std::to_string(n));
        // The count is held against the stream's limit before the loop, so an oversized one fails
        // before any argument is read.
        stream->checkLength(static_cast<uint64_t>(n), "exception argument count");
        for (int64_t k = 0; k < n; ++k)
            e.m_args.push_back(IVariant::deserialize(stream));
        chain.push_back(std::move(e));
    }
    // Links from the innermost cause outward, because setOther copies. With three exceptions, 2 is
    // attached to 1 and then 1, already holding 2, to 0; the other order would copy 1 without its
    // cause.
    for (int i = depth - 1; i > 0; --i)
        chain[i - 1].setOther(chain[i]);
    return chain.front();
}
