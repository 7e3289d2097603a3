// BenchService: the service context a benchmark builds its schema in. Its data
// directory is a fresh temporary directory, removed with the object; its root
// package holds the package "Bench" (id 10) for the benchmark's classes.
#pragma once

#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"

#include "cmconfigfile.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

class BenchService {
public:
    explicit BenchService(const std::string &name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
        if (char *made = mkdtemp(pattern.data()))
            m_dir = made;
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, m_dir + "/");
        ctx = std::make_shared<FwServiceCtx>(name);
        ctx->init();
        root = ctx->fwRootPackage();
        base = dynamic_cast<FwClass *>(root->findClassById(-2));
        assocBase = dynamic_cast<FwClass *>(root->findClassById(-3));
        package = new FwPackage(ctx.get(), 10, "Bench", root, false);
    }
    ~BenchService()
    {
        ctx.reset();
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    BenchService(const BenchService &) = delete;
    BenchService &operator=(const BenchService &) = delete;

    std::shared_ptr<FwServiceCtx> ctx;
    FwPackage *root = nullptr;
    FwClass *base = nullptr;      // IClassObject, the base of every class
    FwClass *assocBase = nullptr; // IAssocObject, the base of every association
    FwPackage *package = nullptr; // "Bench"

private:
    std::string m_dir;
};
