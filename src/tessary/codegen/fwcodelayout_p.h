// Not part of the interface: the line layout and banner shared by the code
// generators (FwExportCpp, FwExportJava), included only by their sources and
// tests.
//
// Every line a generator writes begins with its line break and the current
// indentation and never ends with one, so that a file opens with the banner
// (which ends in a line break), has one empty line after it and ends without
// a final line break. Write errors are left in the stream's error flag for
// the caller to check when it closes the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace fwcodelayout {

/// The banner of every generated file: six comment lines, the last ending in
/// a line break.
extern const char kBanner[];

/// Writes `text` as it is.
void write(FILE *file, const std::string &text);
/// Writes `indent` spaces.
void writeSpace(FILE *file, int16_t indent);
/// Writes a line break, `indent` spaces (plus `step` more when `extraStep`)
/// and `text`.
void writeLine(FILE *file, int16_t indent, int16_t step, const std::string &text, bool extraStep);
/// Writes a line "{" and raises `indent` by `step`.
void startBlock(FILE *file, int16_t &indent, int16_t step);
/// Lowers `indent` by `step` and writes a line "}".
void endBlock(FILE *file, int16_t &indent, int16_t step);
/// Upper-cases the first character of `text` when it is an ASCII letter.
void toUpperFirst(std::string &text);

} // namespace fwcodelayout
