#pragma once

// Resources by key for tests: a data folder of one container published as
// the big-file service, with a loader service beside it.

#include <gtest/gtest.h>

#include "bigfile/BigFile.h"
#include "bigfile/Loader.h"
#include "testing/BigFileBuilder.h"
#include "testing/TempDir.h"

namespace keyeddata {

class KeyedData {
public:
    // Call with ASSERT_NO_FATAL_FAILURE.
    void Start(const qeltest::ContainerBuilder& container) {
        ASSERT_TRUE(LOA_Init());
        ASSERT_TRUE(qeltest::DataFolderBuilder(dir_.Path()).DataInf("Keyed").Container(4, 0, container).Ok());
        ASSERT_TRUE(files_.Open(dir_.Path().c_str()));
        auto& classes = com::ClassManager::Get();
        ASSERT_TRUE(classes.Publish(&files_, "big::Interface"));
        ASSERT_TRUE(classes.Publish(&loader, "loa::Interface"));
    }
    void Stop() {
        auto& classes = com::ClassManager::Get();
        classes.Unpublish("loa::Interface");
        classes.Unpublish("big::Interface");
        LOA_Shutdown();
    }
    // The key's object as the callback loads it.
    void* Load(uint32_t key, loa::LoadCallback callback, uint32_t flags = 0) {
        void* out = nullptr;
        loader.QueueLoad(key, &out, callback, "test", 0, flags);
        loader.ProcessRequests();
        return out;
    }

    loa::Implementation loader;

private:
    qeltest::TempDir dir_;
    big::ImplementationKyvFS files_;
};

}  // namespace keyeddata
