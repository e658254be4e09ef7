/*
 * Defines the shared link pointer that materials test for null before use.
 */
#include "render/materials/WorldViewerLink.h"

Z3D_WorldViewerLink* g_Z3D_WorldViewerLink = nullptr;
