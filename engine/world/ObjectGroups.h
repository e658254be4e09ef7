#pragma once

// Group membership helpers, the world's object array and the ordering of
// object lists so that fathers come before their children.

#include <cstdint>
#include <vector>

#include "core/math/Box.h"

struct OBJ;
struct World;
class GRP;

void WOR_AddObject(World* world, OBJ* o);
void WOR_RemoveObject(World* world, OBJ* o);

// Adds the outermost owner of o's group chain; nothing when already held by g.
void GRP_AddMember(GRP* g, OBJ* o);
// Index of the removed member, or the member count when o is not a member.
int32_t GRP_RemoveMember(GRP* g, OBJ* o);
// Group components of an object by id 0, 1, 2 ... until an id is missing.
GRP* OBJ_GetGroupById(OBJ* o, uint16_t id);
// options 1: mark pending (status 0x10) and list those not pending yet;
// 2: mark collected (0x80000000) and list those not collected; 0: list all.
// Each member is visited once even when the data make groups hold each other.
void OBJ_CollectGroupMembers(OBJ* o, std::vector<OBJ*>& list, uint32_t options);
void GRP_CollectTree(GRP* g, std::vector<OBJ*>& list);
uint32_t OBJ_HasGroupMembers(OBJ* o);
uint32_t GRP_GetHierarchyLocalBounds(OBJ* o, mth::Box& box);
uint32_t GRP_MembersLocalBounds(const std::vector<OBJ*>& list, mth::Box& box, OBJ* reference);
uint32_t GRP_MembersWorldBounds(const std::vector<OBJ*>& list, mth::Box& box, uint32_t flag, OBJ* reference);

struct OBJ_ObjectList;  // anim/ObjectList.h

// Orders in place so that every kept object follows its initial father
// (an entry word 0: the entry drops its father link instead of waiting).
// Answers 0 for an empty list, else 1. Links that form a cycle are cut (the
// objects keep their placement) instead of ordering for ever.
uint32_t OBJ_OrderObjectList(OBJ_ObjectList& list);
