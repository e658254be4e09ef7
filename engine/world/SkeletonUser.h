#pragma once
// Components that animate through one of their object's skeletons (the
// animation and action-tree types) are told which one by its rank among
// the object's skeleton components.

#include <cstdint>

class SKL_SkeletonUser {
public:
    virtual ~SKL_SkeletonUser() = default;
    virtual void SetSkeletonIndex(int32_t rank) = 0;
};
