// FwExportCpp: the C++ code generator. Turns a schema into typed model
// classes: one header per class and per association, in a directory tree that
// mirrors the packages, beside a copy of the framework's public SDK headers.
//
// Each generated class is a facade over the generic object API (IClassObject,
// IClassObjectV, IAssocObject, IAssocObjectV) that addresses fields and
// associations by compiled-in type ids; programs such as the signage client
// are built on that output, so its text is fixed character by character.
// A schema of a few dozen classes gives a few dozen small headers; the run is
// dominated by file creation.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FwAssociation;
class FwClass;
class FwPackage;
class FwTypeEx;
class IPackage;

/// The C++ generator. Owner thread only; one object serves one caller.
///
/// Layout of every generated text: every line begins with its line break and
/// `indent` spaces, none ends with one, so a file has no trailing line break;
/// blocks indent by `indent_step` (3) spaces.
class TESSARY_EXPORT FwExportCpp {
public:
    /// Prepares the output directory `outPath` (a non-empty path; '/' is
    /// appended when missing): creates it, accepting one that exists. Throws
    /// the IException of createDirectory for any other failure (for
    /// example a missing parent).
    explicit FwExportCpp(const std::string &outPath);
    /// Copies all members as they are, the stream pointer included.
    FwExportCpp(const FwExportCpp &) = default;
    FwExportCpp &operator=(const FwExportCpp &) = default;
    /// Does not close a stream.
    virtual ~FwExportCpp();

    /// Writes the whole output for the schema below `root` (a schema's root
    /// package): first refuses, with IException kind 0 and nothing written,
    /// a package, class or association whose name is not a valid C++
    /// identifier or is a reserved word; then copies the seven SDK headers
    /// from includePath into the output directory, creates one directory
    /// per package (an existing one is reused) and writes one header per
    /// class that is not built in and per association, replacing existing
    /// files. Throws the IException of copyFile or createDirectory, or kind
    /// 0 "Cannot open file <path>" when a header cannot be opened; headers
    /// written before stay on disk.
    void Export(FwPackage *root);

    /// The directory the administration program last chose for the
    /// generator; the generator itself neither reads nor writes it.
    static std::string curr_path;

private:
    void exportClassModule(FwClass *clazz);
    void exportClass(FwClass *clazz);
    void exportClassV(FwClass *clazz);
    void exportFields(FwTypeEx *type);
    std::string getStrType(char type) const;
    void exportAssocModule(FwAssociation *assoc);
    void exportAssocClass(FwAssociation *assoc);
    void exportAssocClassV(FwAssociation *assoc);
    void exportAssocClass_FB(FwAssociation *assoc, short direction);
    void exportAssocClassV_FB(FwAssociation *assoc, short direction);
    void exportSubAssocNodeGetter(FwAssociation *assoc, short position);

    /// The static fromFwNode of a generated class: wraps the node as
    /// `result` when `facade`::fromFwNode accepts it (held in `variable`)
    /// and `condition` holds, after the optional `firstLine`; else nullptr.
    void writeFromFwNode(const std::string &result, const std::string &facade, const std::string &variable,
                         const std::string &firstLine, const std::string &condition);
    /// clone, wrapping the copied node as `result`.
    void writeClone(const std::string &result);
    /// hasNodePerm, asking for the type id named `typeId`.
    void writeHasNodePerm(const std::string &typeId);

    /// The include line of `target`'s header as seen from `from`'s header.
    std::string getIncludeStatement(FwTypeEx *target, FwTypeEx *from) const;
    void startNameSpaces(IPackage *package);
    void endNameSpaces(IPackage *package);

    /// Opens `path` for writing into out_file; throws kind 0 "Cannot open
    /// file <path>" with `function` as the place when that fails.
    void openFile(const std::string &path, const char *function);
    void closeFile();
    void write(const std::string &text);
    void writeLine(const std::string &text, bool extraStep = false);
    void writeSpace();
    void startBlock();
    void endBlock();
    void startClass(const std::string &name, const std::string &base);
    void endClass();
    void writeVisibility(const std::string &label);
    void writeComment();
    /// The template head whose result type T defaults to `name` and may be
    /// `name` or any class derived from it.
    std::string templateLine(const std::string &name) const;
    static void toUpperFirst(std::string &text);

    std::string out_path;       // output directory, ending in '/'
    FILE *out_file = nullptr;   // the header being written; null between headers
    std::string pkg_path;       // directory of the package being exported, ending in '/'
    int16_t indent = 0;         // current indentation in spaces
    int16_t indent_step = 3;    // spaces per nesting level
};
