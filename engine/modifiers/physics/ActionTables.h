#pragma once

// The stored forms of two resources the action trees play: playlists
// (animations in order or shuffled, each repeated) and animation tables
// (up to 16 entries, each a track list with its sub-entries, small values
// and an optional data tree). An animation table is read into an action
// record: entries are its items, sub-entries their transitions.

#include <cstdint>

#include "anim/actions/ActionRecords.h"

class StreamReader;
namespace loa {
struct LoadRequest;
}

// The table as stored, in the action record's words.
using ACT_AnimTable = ACT_Action;

// Reads the payload after the resource header; false (logged with the
// key) when a count, length or kind breaks the layout or the stream.
bool ACT_ReadAnimTable(StreamReader& reader, ACT_AnimTable& table, uint32_t key);
bool ACT_ReadPlaylist(StreamReader& reader, ACT_Playlist& playlist, uint32_t key);

// Loader callbacks: null when the key cannot be opened or the data is bad.
void* ACT_AnimTableLoad(loa::LoadRequest* request);
void* ACT_PlaylistLoad(loa::LoadRequest* request);
// Hands both readers to the action trees.
void ACT_InstallTableReaders();
