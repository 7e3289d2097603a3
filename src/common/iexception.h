// IException: the one exception type of the system.
#pragma once

#include "common_export.h"
#include "ivariant.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

class IIStream;

/// Kinds of IException. The kind decides how a caller reacts.
enum IExceptionType : int {
    IEX_INTERNAL = 0,        ///< refused operation, inconsistent input, internal error
    IEX_FILE = 1,            ///< a file could not be opened
    IEX_PARSE = 2,           ///< a text parser failed; argument 0 is the position
    IEX_DATABASE = 3,        ///< database or file operation of the server failed (cause attached)
    IEX_BAD_INDEX = 5,       ///< index outside a list
    IEX_MISSING_ARGUMENT = 6,///< a required argument is missing
    IEX_UNREADABLE = 8,      ///< a file could not be read
    IEX_CONNECTION = 9,      ///< connection-level failure, failed read or write
    IEX_SESSION = 10,        ///< session no longer valid
    IEX_CONNECT = 11,        ///< connection failure or unknown application
};

/// The exception thrown by every library of the system.
///
/// Carries a kind, the message, the place it was raised (source file and
/// function as literals, line), a list of argument values and an optional
/// cause. Regular value type: copied freely, thrown by value.
class COMMON_EXPORT IException : public std::exception {
public:
    IException();
    /// Kind 0 with only a message; file and function empty.
    explicit IException(const std::string &message);
    IException(IExceptionType kind, const char *file, int line, const char *function,
               const std::string &message, std::vector<IVariant> args = {});
    IException(const IException &other);
    IException(IException &&other) noexcept;
    IException &operator=(const IException &other);
    IException &operator=(IException &&other) noexcept;
    ~IException() override;

    IExceptionType type() const { return m_type; }
    const std::string &message() const { return m_message; }
    const std::string &file() const { return m_file; }
    int line() const { return m_line; }
    const std::string &function() const { return m_function; }
    const std::vector<IVariant> &args() const { return m_args; }
    /// The message; what a caller that only needs the text reads.
    const std::string &data() const { return m_message; }

    /// The cause, or null.
    const IException *other() const { return m_other.get(); }
    /// Attaches a copy of `cause` (with its own chain) as the cause.
    void setOther(const IException &cause);

    /// One line: the message, the arguments in parentheses when there are
    /// any, then the function and place in brackets.
    std::string format() const;
    /// format() of this exception and of every cause, one per line.
    std::string formatAll() const;
    /// The texts a person reads: the message of this exception and of every
    /// cause, each with its arguments in parentheses, one per line, without
    /// the places; exceptions without a message and arguments are left out.
    std::string whatAll() const;

    const char *what() const noexcept override;

    /// Writes kind, file, line, function, message, argument count, the
    /// arguments and the cause chain as IVariant values.
    void serialize(const std::shared_ptr<IIStream> &stream) const;
    /// Reads what serialize wrote. Throws IException on a malformed stream.
    static IException deserialize(const std::shared_ptr<IIStream> &stream);

private:
    IExceptionType m_type = IEX_INTERNAL;
    std::string m_file;
    int m_line = 0;
    std::string m_function;
    std::string m_message;
    std::vector<IVariant> m_args;
    std::shared_ptr<IException> m_other;
    mutable std::string m_what; // cache of formatAll for what()
};
