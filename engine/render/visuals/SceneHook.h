#pragma once

// The render interface of hook visuals in list L15: a step before
// the view's geometry, one after its depth, and a draw into a shadow map.

class Z3D_SceneHook {
public:
    virtual ~Z3D_SceneHook() = default;
    virtual void PreScene() {}
    virtual void PostScene() {}
    virtual void DrawShadow() {}
};
