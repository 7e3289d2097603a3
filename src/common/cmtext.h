// Text helpers: trimming, replacing, splitting, case, and number conversions
// that never depend on the machine's locale.
//
// All functions are reentrant; they work on bytes, and "letter case" means the
// ASCII letters only (UTF-8 sequences pass through unchanged).
#pragma once

#include "common_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// `text` without blanks, tabs, carriage returns and line feeds at both
/// ends; empty when it holds nothing else.
COMMON_EXPORT std::string trim(const std::string &text);

/// Replaces, in place, every occurrence of `from` in `text` by `to`, scanning
/// from the start; replaced text is not scanned again. An empty `from`
/// changes nothing.
COMMON_EXPORT void replaceAll(std::string &text, const std::string &from, const std::string &to);

/// The parts of `text` between occurrences of `separator`, in order. Empty
/// parts are kept (separators in a row, or one at either end), so an empty
/// text gives one empty part and n separators give n + 1 parts.
/// `maxSplits` limits how many separators split: with maxSplits >= 0 at most
/// maxSplits + 1 parts come out, the last holding the rest of the text
/// unsplit (splitString("a;b;c;d", ";", 2) gives "a", "b", "c;d"); a negative
/// value splits at every separator. An empty separator gives the whole text
/// as the one part.
COMMON_EXPORT std::vector<std::string> splitString(const std::string &text,
                                                   const std::string &separator,
                                                   int maxSplits = -1);

/// Compares at most `maxLength` bytes of two zero-terminated texts without
/// regard to ASCII letter case, like strncasecmp: 0 when equal, below 0 when
/// `a` sorts first, above 0 otherwise (bytes compared as unsigned after
/// folding A-Z to a-z). A null pointer counts as the empty text.
COMMON_EXPORT int strcmp_insensitive(const char *a, const char *b, size_t maxLength);
/// The same over the whole of both strings (embedded zero bytes included).
COMMON_EXPORT int strcmp_insensitive(const std::string &a, const std::string &b);

/// The decimal number in `text`, read without regard to the locale. Blanks,
/// tabs, CR and LF around the number are ignored; one leading '+' or '-' is
/// allowed. Anything else in the text (also trailing letters), an empty text
/// and a value outside the result type give `defaultValue`.
COMMON_EXPORT int StringToInt(const std::string &text, int defaultValue = 0);
COMMON_EXPORT int64_t StringToInt64(const std::string &text, int64_t defaultValue = 0);
/// As StringToInt for a floating-point number: digits with an optional '.'
/// fraction and an optional exponent ("1.5", "-2e3", ".5"), always with '.'
/// as the decimal point; "inf" and "nan" are read as such. Out of the
/// range of double gives `defaultValue`.
COMMON_EXPORT double StringToDouble(const std::string &text, double defaultValue = 0);
/// True when `text` is a number in the form StringToInt64 (with `floating`
/// false) or StringToDouble (with `floating` true) reads, whose value the
/// type cannot hold (beyond the int64 range; beyond the double range or so
/// small that it would read as 0). Such text reads as the default value.
COMMON_EXPORT bool NumberOutOfRange(const std::string &text, bool floating);

/// Decimal text of `value` with a leading '-' when negative. With `grouped`
/// true, thousands are separated by ','  ("1,234,567", "-1,000"); with false,
/// plain digits ("1234567").
COMMON_EXPORT std::string LongToStringF(int64_t value, bool grouped = true);
/// Decimal text of `value`, plain digits with a leading '-' when negative.
COMMON_EXPORT std::string IntToString(int value);

/// `text` with the ASCII letters lowered or raised; other bytes unchanged.
COMMON_EXPORT std::string toLower(const std::string &text);
COMMON_EXPORT std::string toUpper(const std::string &text);

/// True when `text` begins (ends) with `part`; always true for an empty part.
COMMON_EXPORT bool startsWith(const std::string &text, const std::string &part);
COMMON_EXPORT bool endsWith(const std::string &text, const std::string &part);

/// Makes number formatting and parsing independent of the machine's locale:
/// the numeric category of the C library (LC_NUMERIC) and of the C++ global
/// locale become the classic "C" locale, so '.' is the decimal point and no
/// digit grouping appears; the other categories stay as they are. Runs once
/// per process; later calls do nothing. Thread-safe, but since it changes the
/// process-wide locale it belongs at start-up, before other threads format
/// numbers.
COMMON_EXPORT void initLocaleInfo();
