#pragma once

// Opening an engine type's resource and reading the common header that
// begins every engine-type payload; closing it again.

#include <cstdint>

class MDF;
class StreamReader;
class ResourceHeader;

constexpr uint16_t MDF_ExtendedHeader = 0xFFFF;  // type key that announces the extended form

// Opens key through the big-file service, binds reader to the stream with
// the swap flag, reads the resource header and then the common header into
// the object (flags get 0xA). False, with nothing left open, when the key
// cannot be opened, the header is damaged or the payload is empty; the
// reader and the header stay open for the caller's own fields otherwise.
bool MDF_LoadHeader(MDF* object, uint32_t key, StreamReader& reader, ResourceHeader& header, bool swap);
// MDF_LoadHeader in the data's byte order (wor::DataSwap) for a component
// reader: also refuses a payload shorter
// than the header (logged with `what`). On false nothing is left open and
// the caller destroys the component.
bool MDF_LoadComponentHeader(MDF* object, uint32_t key, StreamReader& reader, ResourceHeader& header,
                             const char* what);
// Hands the reader's stream back to the big-file service.
void MDF_LoadClose(StreamReader& reader);
