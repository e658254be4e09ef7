/*
 * Field handlers sit in a table indexed directly by type code, with one separate slot for
 * structures; either counts as registered only once it has a reader. The class registrator holds
 * no classes of its own: its class lookups go through the shared-library service, so a class can
 * be found only while its module's class table is loaded.
 */
#include "kernel/Reflection.h"

#include <array>
#include <cstring>

#include "kernel/SharedLibraries.h"

namespace reflx {

namespace {

std::array<FieldHandler, TypeCodeCount> g_handlers{};
FieldHandler g_structures{};

}  // namespace

bool RegisterFieldType(uint32_t code, FieldWriter writer, FieldReader reader) {
    // The code indexes the table, so 1023 is the last one accepted and 1024 is refused.
    // Registering a code again replaces its handler.
    if (code >= TypeCodeCount) return false;
    g_handlers[code] = {writer, reader};
    return true;
}

void RegisterStructureKind(FieldWriter writer, FieldReader reader) { g_structures = {writer, reader}; }

const FieldHandler* HandlerOf(uint32_t code) {
    if (code >= TypeCodeCount || g_handlers[code].read == nullptr) return nullptr;
    return &g_handlers[code];
}

const FieldHandler* StructureHandler() { return g_structures.read != nullptr ? &g_structures : nullptr; }

void ResetFieldTypes() {
    g_handlers.fill({});
    g_structures = {};
}

com::ClassRecord ClassRegistrator::s_classRecord = {"reflx::ClassRegistrator",
                                                    &com::CreateObject<ClassRegistrator>,
                                                    uint32_t(sizeof(ClassRegistrator)), nullptr, nullptr};

const QelNativeClass* ClassRegistrator::FindClass(const char* key) const {
    return key != nullptr && *key != '\0' ? slib::FindClass(key) : nullptr;
}

const QelNativeClass* ClassRegistrator::FindClassById(uint32_t classId) const { return slib::FindClassById(classId); }

const QelNativeMethod* ClassRegistrator::FindMethod(const QelNativeClass* c, const char* name) const {
    if (c == nullptr || c->methods == nullptr || name == nullptr) return nullptr;
    for (uint32_t i = 0; i < c->methodCount; ++i) {
        const QelNativeMethod& m = c->methods[i];
        // Entries without a name or an invoke function are passed over, so a method returned from
        // here has both.
        if (m.name != nullptr && m.invoke != nullptr && std::strcmp(m.name, name) == 0) return &m;
    }
    return nullptr;
}

ClassRegistrator* ClassRegistrator::Published() {
    return static_cast<ClassRegistrator*>(com::ClassManager::Get().FindService(InterfaceName));
}

}  // namespace reflx
