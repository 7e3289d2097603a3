// FwExportJava: the Java code generator. Turns a schema into typed Java
// classes over the framework's Java classes: for every class a class file and
// a class-vector file, for every association its association, direction and
// (where an end is many) vector and direction-vector files, each in the
// directory of its Java package, beside a copy of the framework's fixed Java
// files (packages icommon, itessary, ischema, ipallwick).
//
// Java programs are built on that output, so its text is fixed character by
// character. A schema of a few dozen classes gives a few hundred small files;
// the run is dominated by file creation.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <cstdio>
#include <string>

class FwAssociation;
class FwClass;
class FwPackage;
class FwTypeEx;

/// The Java generator. Owner thread only; one object serves one caller.
///
/// Layout of every generated file: the banner, one empty line, the package
/// line, the class; every line begins with its line break and `indent`
/// spaces, none ends with one, so a file has no final line break; blocks
/// indent by `indent_step` (3) spaces.
class TESSARY_EXPORT FwExportJava {
public:
    /// Prepares the output directory `outPath` (a non-empty path; '/' is
    /// appended when missing): creates it, accepting one that exists. Throws
    /// the IException of createDirectory for any other failure (for example
    /// a missing parent).
    explicit FwExportJava(const std::string &outPath);
    /// Copies all members as they are, the stream pointer included.
    FwExportJava(const FwExportJava &) = default;
    FwExportJava &operator=(const FwExportJava &) = default;
    /// Does not close a stream.
    virtual ~FwExportJava();

    /// Writes the whole output for the schema below `root` (a schema's root
    /// package). First refuses, with IException kind 0 and nothing written,
    /// a package, class, association, field or role name that is no valid
    /// Java identifier or is a reserved word, a class or association name
    /// that Java does not accept as a type name, and a type id outside the
    /// range of a Java int. Then copies the fixed Java files from javaPath
    /// into the directories icommon, itessary, ischema and ipallwick of the
    /// output, and writes the files of every class that is not built in and
    /// of every association reached from one into its package's directory
    /// ("def" for the root package, else the package path), replacing
    /// existing files and leaving other files alone.
    ///
    /// Throws the IException of copyFile or createDirectory; kind 0 "Cannot
    /// create file <path>" when a file cannot be opened and "Cannot write
    /// file <path>" when writing or closing it fails. The run stops there;
    /// files written before stay on disk.
    void Export(FwPackage *root);

    /// The directory the administration program last chose for the
    /// generator; the generator itself neither reads nor writes it.
    static std::string curr_path;

private:
    void exportClass(FwClass *clazz);
    void exportClassV(FwClass *clazz);
    void exportFields(FwTypeEx *type);
    void exportAssocClass(FwAssociation *assoc);
    void exportAssocClass_FB(FwAssociation *assoc, short direction);
    void exportAssocClassV(FwAssociation *assoc);
    void exportAssocClassV_FB(FwAssociation *assoc, short direction);
    void exportSubAssocNodeGetter(FwAssociation *assoc, short position);

    /// "package <Java package of type>;".
    std::string getPackageStatement(FwTypeEx *type) const;

    /// Opens `pkg_path` + `name` + ".java" for writing and writes the banner
    /// and the package line of `type`; throws kind 0 "Cannot create file
    /// <path>" with `function` as the place when it cannot be opened.
    void openFile(const std::string &name, FwTypeEx *type, const char *function);
    /// Closes the open file; throws kind 0 "Cannot write file <path>" with
    /// `function` as the place when a write or the close failed.
    void closeFile(const char *function);
    void writeLine(const std::string &text, bool extraStep = false);
    void writeSpace();
    void startBlock();
    void endBlock();
    void startClass(const std::string &name, const std::string &base);
    void endClass();
    void writeComment();
    static void toUpperFirst(std::string &text);

    std::string out_path;       // output directory, ending in '/'
    FILE *out_file = nullptr;   // the file being written; null between files
    std::string pkg_path;       // directory of the package being walked, ending in '/'
    int16_t indent = 0;         // current indentation in spaces
    int16_t indent_step = 3;    // spaces per nesting level
    std::string file_path;      // path of the file being written, for error messages
};
