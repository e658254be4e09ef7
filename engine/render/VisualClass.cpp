/*
 * Gathers descriptors in a fixed array during static construction, then copies them into the
 * manager and numbers them when it is made. A descriptor registered after that is in the list but
 * not in the existing manager.
 */
#include "render/VisualClass.h"

#include <cstdio>

#include "render/RendererServices.h"

namespace {

// Static data, zero before any constructor runs.
Z3D_VisualClassDesc* g_visualClasses[Z3D_MaxVisualClasses];
uint32_t g_visualClassCount;

}  // namespace

// The object is still under construction here, so registration may store the pointer but must not
// call its virtual methods.
Z3D_VisualClassDesc::Z3D_VisualClassDesc() { Z3D_RegisterVisualClass(this); }

bool Z3D_RegisterVisualClass(Z3D_VisualClassDesc* descriptor) {
    if (g_visualClassCount >= Z3D_MaxVisualClasses) {
        std::fprintf(stderr, "[Render] visual class list full (%u): a class is not registered\n", Z3D_MaxVisualClasses);
        return false;
    }
    g_visualClasses[g_visualClassCount++] = descriptor;
    return true;
}

uint32_t Z3D_VisualClassCount() { return g_visualClassCount; }

Z3D_VisualClassDesc* Z3D_VisualClassAt(uint32_t position) {
    return position < g_visualClassCount ? g_visualClasses[position] : nullptr;
}

Z3D_VisualManager::Z3D_VisualManager() {
    for (uint32_t i = 0; i < g_visualClassCount; ++i) {
        Z3D_VisualClassDesc* d = g_visualClasses[i];
        // Numbers stay dense: for the entries A, null, B, B gets number 1 although its position is
        // 2.
        if (d == nullptr) continue;
        classes_[count_] = d;
        d->classNumber = count_++;
        // Called after the number is stored, so the class can use it in its set-up.
        d->OnRegistered();
    }
}

com::ClassRecord* Z3D_VisualManager::ClassRecord() { return Z3D_ServiceClassRecord<Z3D_VisualManager>(); }

namespace {
Z3D_RendererService<Z3D_VisualManager> g_visualManager;
}

Z3D_VisualManager* Z3D_GetVisualManager() { return g_visualManager.Find(); }

bool Z3D_PublishVisualManager() { return g_visualManager.Publish(); }

void Z3D_ReleaseVisualManager() { g_visualManager.Release(); }
