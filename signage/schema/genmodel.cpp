// vkb_genmodel: writes the signage client's model classes.
//
//   vkb_genmodel OUTDIR
//   vkb_genmodel --java OUTDIR
//
// Builds the signage schema in a throw-away service context and runs the C++
// generator on it into a staging directory, then copies into OUTDIR only the
// headers whose text changed, so that a rebuild of this tool recompiles
// nothing that includes an unchanged header. Last it writes "signagemodel.h",
// which includes every generated header in an order that compiles (an
// association on an association after the one it hangs on). With --java it
// writes the Java classes of the schema into OUTDIR instead (the fixed Java
// files beside them, as the Java generator lays them out). Exit status 0 on
// success, 1 on failure (the reason on standard error), 2 on wrong usage.
#include "signageschema.h"

#include "tessary/codegen/fwexportcpp.h"
#include "tessary/codegen/fwexportjava.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwpackage.h"

#include "cmconfigfile.h"
#include "iexception.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

/// A directory made with mkdtemp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vkb_genmodel.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary directory under " +
                                     fs::temp_directory_path().string());
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Writes `text` to `path` unless the file already holds exactly it.
void writeIfChanged(const fs::path &path, const std::string &text)
{
    if (fs::exists(path) && readAll(path) == text)
        return;
    fs::create_directories(path.parent_path());
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("cannot write " + part.string());
    }
    fs::rename(part, path);
}

} // namespace

int main(int argc, char **argv)
{
    const bool java = argc == 3 && std::string(argv[1]) == "--java";
    if ((argc != 2 && !java) || argv[argc - 1][0] == '-') {
        std::cerr << "usage: vkb_genmodel [--java] OUTDIR\n";
        return 2;
    }
    const fs::path outDir = argv[argc - 1];
    try {
        TempDir work;
        // The service context keeps its local directories under the data root.
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, (work.path() / "data/").string());
        const fs::path staging = work.path() / "model";
        auto ctx = std::make_shared<FwServiceCtx>("VelkarisTQ");
        ctx->init();
        FwPackage *root = ctx->fwRootPackage();
        signageschema::build(root);
        if (java) {
            FwExportJava(outDir.string()).Export(root);
            return 0;
        }
        FwExportCpp(staging.string()).Export(root);

        // A header of an association whose end 0 is another association
        // must come before the header that completes that association (the
        // generator's headers include one another in that order).
        std::set<std::string> onAssociations, others;
        for (int c = 0; c < root->classCount(); ++c) {
            const IClass *clazz = root->clazz(c);
            for (int a = 0; a < clazz->associationCount(); ++a) {
                const IAssociation *association = clazz->association(a);
                for (int b = 0; b < association->associationCount(); ++b)
                    onAssociations.insert(association->association(b)->name() + ".h");
            }
        }
        for (const auto &entry : fs::recursive_directory_iterator(staging)) {
            if (!entry.is_regular_file())
                continue;
            const std::string relative = fs::relative(entry.path(), staging).generic_string();
            const std::string text = readAll(entry.path());
            writeIfChanged(outDir / relative, text);
            if (text.find("AUTO-GENERATED FILE") != std::string::npos && !onAssociations.count(relative))
                others.insert(relative);
        }
        std::string all = "// Every model class of the signage schema.\n#pragma once\n";
        for (const std::string &header : onAssociations)
            all += "#include \"" + header + "\"\n";
        for (const std::string &header : others)
            all += "#include \"" + header + "\"\n";
        writeIfChanged(outDir / "signagemodel.h", all);
    } catch (const IException &e) {
        std::cerr << "vkb_genmodel: " << e.formatAll() << '\n';
        return 1;
    } catch (const std::exception &e) {
        std::cerr << "vkb_genmodel: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
