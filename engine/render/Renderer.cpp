#include "render/Renderer.h"

#include "core/FloatConv.h"

void Z3D_ViewRecord::SetRect(float x, float y, float width, float height, uint32_t frameWord) {
    (void)frameWord;
    const Z3D_Renderer* r = Z3D_GetRenderer();
    // The normalised rectangle may hold any float; the pixels must stay defined.
    rect[0] = FLT_ClampToInt32(double(x) * r->screenWidth);
    rect[1] = FLT_ClampToInt32(double(y) * r->screenHeight);
    rect[2] = FLT_ClampToInt32(double(width) * r->screenWidth);
    rect[3] = FLT_ClampToInt32(double(height) * r->screenHeight);
}

void Z3D_Renderer::SubmitFrame(uint32_t frameWord, uint32_t flags) {
    (void)frameWord;
    (void)flags;
    std::lock_guard lock(m_lock);
    submittedViews.swap(m_views);
    m_views.clear();
    ++submittedFrames;
}

bool Z3D_Renderer::QueueView(const Z3D_ViewRecord& view) {
    std::lock_guard lock(m_lock);
    if (m_views.size() >= MaxViewsPerFrame) return false;
    m_views.push_back(view);
    return true;
}

Z3D_Renderer* Z3D_GetRenderer() {
    static Z3D_Renderer renderer;
    return &renderer;
}

void Z3D_Renderer::CreateCommandLists() {
    m_writeBuffer = 0;
    m_commandList = DefaultCommandList;
    for (auto& buffer : m_lists)
        for (uint32_t l = 0; l < CommandListCount; ++l) buffer[l].Reserve(l == DefaultCommandList ? 128 : 16);
}

void Z3D_Renderer::DestroyCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Free();
}

bool Z3D_Renderer::AppendCommand(const Z3D_CommandRecord* record, uint32_t list) {
    if (list >= CommandListCount) return false;
    std::lock_guard lock(m_listLock);
    return m_lists[m_writeBuffer][list].Append(record);
}

void Z3D_Renderer::ExecuteCommandList(uint32_t list) {
    if (list >= CommandListCount) return;
    CommandBuffer& buffer = m_lists[threaded ? 1 - m_writeBuffer : m_writeBuffer][list];
    buffer.Execute();
    buffer.Clear(false);
}

void Z3D_Renderer::ClearCommandLists() {
    for (auto& buffer : m_lists)
        for (CommandBuffer& list : buffer) list.Clear(true);
}

void Z3D_Renderer::RemoveObjectCommands(const EngineObject* object) {
    for (CommandBuffer& list : m_lists[m_writeBuffer]) list.DetachHandler(object);
}

uint32_t Z3D_Renderer::SwapCommandBuffers() {
    std::lock_guard lock(m_listLock);
    // A mode change leaves the write index where it was; single-threaded
    // rendering always writes and reads buffer 0.
    m_writeBuffer = threaded ? 1 - m_writeBuffer : 0;
    return m_writeBuffer;
}

void Z3D_SetCommandList(uint32_t list) { Z3D_GetRenderer()->SelectCommandList(list); }
